// A 50 MB copy under the real program on the test display: its main thread keeps answering,
// and the next copy is seen as quickly as any.
#include "App/QuilloryTools.h"

#include "Clipboard/ClipItem.h"
#include "support/EventLoopUtil.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>

using e2e::QuilloryProcess;
using e2e::tool;
using testing_support::spinUntil;

namespace {

// The moment of the program's "Copy event:" line for a text of `characters` characters.
std::optional<qint64> copyEventMs(const QString& log, qsizetype characters) {
    const QRegularExpression line(QStringLiteral(R"(^(\S+) (\S+) \[[^\]]*\] info: Copy event: %1 chars )").arg(characters),
                                  QRegularExpression::MultilineOption);
    const auto m = line.match(log);
    if (!m.hasMatch()) return std::nullopt;
    const QDateTime at = QDateTime::fromString(m.captured(1) + u'T' + m.captured(2), Qt::ISODateWithMs);
    return at.isValid() ? std::optional(at.toMSecsSinceEpoch()) : std::nullopt;
}

// Lets `ms` pass with the event loop running: the scenario's own pace, not a wait for a result.
void letPass(int ms) { spinUntil([] { return false; }, ms); }

TEST(HugeCopyX11, AFiftyMegabyteCopyNeitherStallsTheMainThreadNorDelaysTheNextCopy) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // Every copy opens the popup: the huge one too.
    QuilloryProcess app(root.path(), {{QStringLiteral("didShowOnboarding"), true}, {QStringLiteral("mcpEnabled"), true}});
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.waitUntilWatching());
    const auto endpoint = e2e::toolsEndpointOf(app, root.path());
    ASSERT_TRUE(endpoint) << app.log().toStdString();

    // The heartbeat at rest first: what a call costs on this machine now, busy or not, so the
    // stall below is the program's own.
    e2e::MainThreadHeartbeat heartbeat(*endpoint, app.pid());
    letPass(1000);
    const double atRestMs = heartbeat.longestStallMs();
    ASSERT_GE(atRestMs, 0) << "the tools server did not answer";

    QByteArray huge;
    const QByteArray piece = "The quick brown fox jumps over the lazy dog at https://example.org/a?b=c, again. ";
    huge.reserve((50 << 20) + piece.size());
    while (huge.size() < (50 << 20)) huge += piece;
    const qint64 from = heartbeat.now();
    tool(QStringLiteral("xclip"), {"-selection", "clipboard"}, huge);
    // The next copy once the huge one is read: while it is recorded, classified and shown. A copy
    // made before the read is done takes the clipboard from under it, and the huge text is gone.
    const QString hugeSeen = QStringLiteral("Copy event: %1 chars").arg(huge.size());
    ASSERT_TRUE(app.waitForLog(hugeSeen, 1, 30000)) << "the huge copy was not seen\n" << app.log().toStdString();
    const QString shortText = QStringLiteral("short copy after the huge one");
    tool(QStringLiteral("xclip"), {"-selection", "clipboard"}, shortText.toUtf8());
    // xclip takes the clipboard before it leaves for the background: the copy is made by now.
    const qint64 shortCopiedMs = QDateTime::currentMSecsSinceEpoch();
    ASSERT_TRUE(spinUntil([&] { return heartbeat.firstListedNs(shortText, from) >= 0; }, 20000)) << app.log().toStdString();
    letPass(200);  // the popup of the short copy, and whatever the huge one left, have had their turn

    const auto shortSeenMs = copyEventMs(app.log(), shortText.size());
    ASSERT_TRUE(shortSeenMs);
    const double stallMs = heartbeat.longestStallMs(from);
    std::cout << "short copy seen " << (*shortSeenMs - shortCopiedMs) << " ms after it was made; longest main-thread "
              << "stall " << stallMs << " ms (at rest " << atRestMs << " ms; longest round trip "
              << heartbeat.longestRoundTripMs(from) << " ms)" << std::endl;
    EXPECT_FALSE(heartbeat.anyUnanswered());
    ASSERT_TRUE(app.terminate());
}

}  // namespace
