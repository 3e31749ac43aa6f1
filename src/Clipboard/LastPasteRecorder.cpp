#include "Clipboard/LastPasteRecorder.h"

#include "Base/TextUtil.h"
#include "Platform/Workspace.h"

LastPasteRecorder::LastPasteRecorder(std::function<bool()> isRecordingHistory, Pasteboard& pasteboard)
    : isRecordingHistory(std::move(isRecordingHistory)),
      pasteboardChangeCount([&pasteboard] { return pasteboard.changeCount(); }),
      pasteboardText([&pasteboard] { return pasteboard.string(PasteboardType::string); }) {}

void LastPasteRecorder::recordSynthesizedPaste(Workspace& workspace) {
    if (isRecordingHistory && !isRecordingHistory()) return;
    const std::optional<RunningApp> front = workspace.frontmostApplication();
    const std::optional<QString> bundleID = front ? front->bundleID : std::nullopt;
    if (bundleID == QString::fromLatin1(Workspace::kOwnBundleID)) return;
    const QString appName = front ? front->name : QString();

    const qint64 changeCount = pasteboardChangeCount ? pasteboardChangeCount() : -2;
    if (changeCount == m_lastChangeCount && m_last) {
        m_last->intoApp = appName;
        m_last->intoBundleID = bundleID;
        return;
    }
    m_lastChangeCount = changeCount;
    const std::optional<QString> text = pasteboardText ? pasteboardText() : std::nullopt;
    if (text && !TextUtil::trimmedWhitespaceAndNewlines(*text).isEmpty())
        m_last = LastPaste{TextUtil::prefixCharacters(*text, kMaxCharacters), appName, bundleID};
    else
        m_last.reset();
}

void LastPasteRecorder::clear() {
    m_last.reset();
    m_lastChangeCount = -1;
}
