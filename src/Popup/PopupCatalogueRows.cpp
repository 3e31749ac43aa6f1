#include "Popup/PopupCatalogueRows.h"

#include "Base/Required.h"
#include "Popup/PopupModel.h"

#include <algorithm>

namespace {
bool appliesToAny(const QList<TextAction>& steps, const std::optional<CopyEvent>& event) {
    return std::any_of(steps.begin(), steps.end(), [&](const TextAction& a) { return a.applies(event); });
}
}  // namespace

PopupCatalogueRows::PopupCatalogueRows(Catalogue catalogue, RunnableSequences runnableSequences)
    : m_catalogue(required(std::move(catalogue), "action catalogue")),
      m_runnableSequences(required(std::move(runnableSequences), "runnable sequences")) {}

void PopupCatalogueRows::fill(PopupModel& model, const std::optional<CopyEvent>& event) const {
    const QList<TextAction> catalogue = m_catalogue();
    QList<TextAction> actions;
    QList<TextAction> imageChain;
    for (const TextAction& action : catalogue) {
        if (action.imageSource) imageChain.append(action);
        else if (action.applies(event)) actions.append(action);
    }
    QList<PopupModel::SequenceItem> sequences;
    for (const auto& [sequence, steps] : m_runnableSequences(catalogue))
        if (appliesToAny(steps, event)) sequences.append({sequence, steps});
    model.setActions(actions);
    model.setSequences(sequences);
    model.setImageChainActions(imageChain);
}

void PopupCatalogueRows::clear(PopupModel& model) {
    model.setActions({});
    model.setSequences({});
    model.setImageChainActions({});
}

QList<TextAction> PopupCatalogueRows::chainActions(ImageSource source, const std::optional<CopyEvent>& event) const {
    QList<TextAction> actions;
    for (const TextAction& action : m_catalogue())
        if ((!action.imageSource || *action.imageSource == source) && action.applies(event)) actions.append(action);
    return actions;
}
