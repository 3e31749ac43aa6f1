#pragma once

#include <QList>
#include <QString>

#include <optional>

class HistoryPickerModel;

// What the picker's footer shows in the present state: the hints for the keys that work now,
// the shortcut-assignment sentence in their place while a clip waits for its letter, the
// filter hint and the count on the right.
struct HistoryPickerFooter {
    struct Hint {
        QString keys;   // from the key-label function ("Ctrl+K", "Up/Down")
        QString label;  // "action"
        bool operator==(const Hint&) const = default;
    };
    // 1 assigning a letter, 2 Tab armed, 3 chooser open, 4 Stack, 5 Prompt, 6 Groups with the
    // list focused, 7 list focused, 8 the field focused.
    int state = 8;
    QList<Hint> hints;
    std::optional<QString> message;  // state 1 only
    bool filterHint = false;         // "Left/Right" "filter"
    QString count;

    static HistoryPickerFooter of(const HistoryPickerModel& model);
    static QString countText(const HistoryPickerModel& model, int filteredCount);
};
