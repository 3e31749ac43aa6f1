#include "Actions/ActionCatalogue.h"

#include "Actions/ActionRegistry.h"
#include "Actions/CustomActionStore.h"

ActionCatalogue::ActionCatalogue(CustomActionStore& customs, QObject* parent)
    : QObject(parent), m_customs([&customs] { return customs.textActions(); }) {
    connect(&customs, &CustomActionStore::actionsChanged, this, &ActionCatalogue::changed);
}

ActionCatalogue::ActionCatalogue(CustomActionsSource customs, QObject* parent)
    : QObject(parent), m_customs(std::move(customs)) {}

QList<TextAction> ActionCatalogue::all() const {
    QList<TextAction> list = ActionRegistry::defaults();
    if (m_customs) list.append(m_customs());
    return list;
}
