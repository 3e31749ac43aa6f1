#pragma once

#include <QString>

#include <functional>
#include <optional>

// What the last synthesized paste put where, for an action's working context.
struct LastPaste {
    QString text;  // at most 1120 characters
    QString intoApp;
    std::optional<QString> intoBundleID;
};

// Remembers the last synthesized paste (for the process's life only, never stored).
class LastPasteRecorder {
public:
    static constexpr qsizetype kMaxCharacters = 1120;

    static LastPasteRecorder& shared();

    std::optional<LastPaste> last() const { return m_last; }
    // Called by the paste synthesizer before it posts the keys.
    void recordSynthesizedPaste();
    // Forgets the last paste (the whole history was cleared).
    void clear();

    // Collaborators, replaced by the coordinator and by tests. By default history recording
    // follows the stored "historyEnabled" and "historyPauseUntil" settings, and the pasteboard
    // is the desktop clipboard (its change count unknown, so its text is read every time).
    std::function<bool()> isRecordingHistory;
    std::function<qint64()> pasteboardChangeCount;
    std::function<std::optional<QString>()> pasteboardText;

    LastPasteRecorder();

private:
    std::optional<LastPaste> m_last;
    qint64 m_lastChangeCount = -1;
};
