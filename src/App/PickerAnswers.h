#pragma once

#include "Actions/TextAction.h"
#include "Clipboard/ClipItem.h"
#include "Clipboard/CopyEvent.h"
#include "History/HistoryImageAction.h"
#include "History/HistoryWindowController.h"

#include <QDateTime>
#include <QList>

class ActionCatalogue;
class Clock;
class KeySynthesizer;
class SemanticHistorySearch;

// What the history picker asks while it shows: the actions it may offer for a clip or a stack,
// the meaning ranking of its search, and the erasing of a typed trigger. Built before the
// picker's windows and the picker road, and handed to both.
class PickerAnswers {
public:
    PickerAnswers(const ActionCatalogue& catalogue, Clock& clock, KeySynthesizer& keySynthesizer,
                  SemanticHistorySearch& semantic);

    // The picker's queries, answered by this object (which outlives the windows).
    HistoryWindowController::Queries queries();

    QList<TextAction> historyActions(const ClipItem& clip) const;
    QList<HistoryImageAction> historyImageActions(const ClipItem& clip) const;
    QList<TextAction> stackActions(const QList<ClipItem>& clips) const;
    // Erases the typed trigger: that many Backspaces; none for a count below 1.
    void deleteCharsBeforePaste(int count);
    // A clip from history as a copy of its text.
    static CopyEvent clipCopyEvent(const ClipItem& clip, qint64 changeCount, bool hasRichText, const QDateTime& now);

private:
    const ActionCatalogue& m_catalogue;
    Clock& m_clock;
    KeySynthesizer& m_keySynthesizer;
    SemanticHistorySearch& m_semantic;
};
