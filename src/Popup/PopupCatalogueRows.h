#pragma once

#include "Actions/ActionSequence.h"
#include "Actions/TextAction.h"
#include "Clipboard/CopyEvent.h"

#include <QList>

#include <functional>
#include <optional>
#include <utility>

class PopupModel;

// Which actions and sequences the popup lists for a copy: the catalogue, read at every use,
// filtered to what applies to the copy, with the image actions kept apart for the image chain.
class PopupCatalogueRows {
public:
    using Catalogue = std::function<QList<TextAction>()>;
    // The stored sequences that can run with a catalogue, with their resolved steps.
    using RunnableSequences =
        std::function<QList<std::pair<ActionSequence, QList<TextAction>>>(const QList<TextAction>&)>;

    PopupCatalogueRows(Catalogue catalogue, RunnableSequences runnableSequences);

    // Lists the actions and sequences for `event` (none: a popup without a copy) in `model`.
    void fill(PopupModel& model, const std::optional<CopyEvent>& event) const;
    // Lists nothing: for a phase that shows no rows (a text too long for actions), whose rows
    // would cost a look at the whole text each.
    static void clear(PopupModel& model);
    // The actions offered on a result made from an image of `source`: the text actions and
    // that source's image actions that apply to it.
    QList<TextAction> chainActions(ImageSource source, const std::optional<CopyEvent>& event) const;

private:
    const Catalogue m_catalogue;
    const RunnableSequences m_runnableSequences;
};
