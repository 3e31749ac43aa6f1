#include "Clipboard/LastPasteRecorder.h"

#include "Platform/JsonUtil.h"
#include "Platform/TextUtil.h"
#include "Platform/UserDefaults.h"
#include "Platform/Workspace.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>

namespace {

bool defaultRecordingHistory() {
    UserDefaults& d = UserDefaults::standard();
    if (d.contains(QStringLiteral("historyEnabled")) && !d.boolean(QStringLiteral("historyEnabled"))) return false;
    const double pauseUntil = d.real(QStringLiteral("historyPauseUntil"));
    if (pauseUntil == -1) return false;
    if (pauseUntil > 0) {
        const QDateTime epoch2001(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
        if (epoch2001.addMSecs(qint64(pauseUntil * 1000)) > QDateTime::currentDateTimeUtc()) return false;
    }
    return true;
}

}  // namespace

LastPasteRecorder::LastPasteRecorder()
    : isRecordingHistory(defaultRecordingHistory),
      pasteboardChangeCount([] { return qint64(-2); }),
      pasteboardText([]() -> std::optional<QString> {
          auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
          if (!app) return std::nullopt;
          const QString text = QGuiApplication::clipboard()->text(QClipboard::Clipboard);
          if (text.isNull()) return std::nullopt;
          return text;
      }) {}

LastPasteRecorder& LastPasteRecorder::shared() {
    static LastPasteRecorder recorder;
    return recorder;
}

void LastPasteRecorder::recordSynthesizedPaste() {
    if (isRecordingHistory && !isRecordingHistory()) return;
    const std::optional<RunningApp> front = Workspace::shared().frontmostApplication();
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
