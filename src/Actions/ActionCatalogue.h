#pragma once

#include "Actions/TextAction.h"

#include <QList>
#include <QObject>

#include <functional>

class CustomActionStore;

// Every runnable action: the built-ins, then the user's custom actions in their store's order.
// One is built by the composition root and handed to every reader; a read is always fresh, so a
// change to the custom actions shows at the next `all()`.
class ActionCatalogue : public QObject {
    Q_OBJECT
public:
    using CustomActionsSource = std::function<QList<TextAction>()>;

    // The built-ins followed by `customs`' actions; `changed()` follows the store's changes.
    explicit ActionCatalogue(CustomActionStore& customs, QObject* parent = nullptr);
    // The built-ins followed by what `customs` gives (nothing when empty): for a reader with a
    // fixed list and no store.
    explicit ActionCatalogue(CustomActionsSource customs = {}, QObject* parent = nullptr);

    QList<TextAction> all() const;

Q_SIGNALS:
    // The custom actions were added to, edited, reordered or removed.
    void changed();

private:
    const CustomActionsSource m_customs;
};
