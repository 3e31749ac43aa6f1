#pragma once

#include <QString>

#include "Platform/Pasteboard.h"
#include "Platform/Workspace.h"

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

    // `isRecordingHistory`: whether the history records now (on and not paused); a paste
    // while it does not is not remembered either. `pasteboard` is the clipboard the paste
    // reads, which outlives the recorder.
    LastPasteRecorder(std::function<bool()> isRecordingHistory, Pasteboard& pasteboard);

    std::optional<LastPaste> last() const { return m_last; }
    // Called by the paste synthesizer before it posts the keys; the workspace names the
    // program the paste goes into.
    void recordSynthesizedPaste(Workspace& workspace);
    // Forgets the last paste (the whole history was cleared).
    void clear();

    // Collaborators, replaceable by tests: whether the history records, and the clipboard's
    // change count and text.
    std::function<bool()> isRecordingHistory;
    std::function<qint64()> pasteboardChangeCount;
    std::function<std::optional<QString>()> pasteboardText;

private:
    std::optional<LastPaste> m_last;
    qint64 m_lastChangeCount = -1;
};
