#pragma once

#include "Clipboard/ClipItem.h"

#include <QString>

#include <optional>

class ClipboardHistoryStore;

// The picker's one-letter shortcuts: Tab arms the next key to pick the clip that carries it, and
// a clip just pinned waits for the letter it is to carry.
class HistoryPickerShortcutsModel {
public:
    explicit HistoryPickerShortcutsModel(ClipboardHistoryStore& store);

    // Tab was pressed: the next key picks a clip by its letter.
    bool awaiting() const { return m_awaiting; }
    // The clip waiting for its letter.
    const std::optional<ClipItem>& assigningFor() const { return m_assigningFor; }
    bool hasShortcuts() const;

    void toggleAwaiting() { m_awaiting = !m_awaiting; }
    void cancelAssigning() { m_assigningFor.reset(); }
    // Pins or unpins the clip; a clip pinned now waits for its letter, one unpinned loses its letter.
    void togglePin(const ClipItem& clip);

    // While a clip waits for its letter: Escape or Return gives none, a letter is given to it,
    // any other key ends the wait. True when the key was taken.
    bool takeLetter(int key, const QString& characters);
    // While Tab is armed: disarms, and gives the clip this key picks (none for Escape).
    std::optional<ClipItem> takeAwaitedKey(int key, const QString& characters);

private:
    ClipboardHistoryStore& m_store;
    bool m_awaiting = false;
    std::optional<ClipItem> m_assigningFor;
};
