// What one 50 MB copy costs the main thread: deciding it is too long for actions, classifying
// its kind (prose, one endless line, a JSON array) and recording it in the history (its hash
// and kind are worked out on the record queue, the save runs on the save queue). Then the whole
// road in the built program on the X11 display: another process copies 50 MB, the program
// records it, the next copy is seen; its main thread's longest stall meanwhile is the longest
// round trip of a heartbeat of tool calls, which the program answers there, less the time that
// thread waited for a processor.
#include "BenchMode.h"
#include "X11Display.h"
#include "App/QuilloryTools.h"
#include "Clipboard/ClipKind.h"
#include "Clipboard/ClipboardHistoryStore.h"
#include "Clipboard/CopyEvent.h"
#include "Base/TextUtil.h"
#include "Platform/SystemClock.h"
#include "Platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// In smoke mode 2 MB: still over what the record queue takes from the main thread.
const qsizetype kSize = BenchMode::pick(qsizetype(50) << 20, qsizetype(2) << 20);

QString repeated(const QString& piece) {
    QString out;
    out.reserve(kSize + piece.size());
    while (out.size() < kSize) out += piece;
    return out;
}

template <typename F>
double medianMs(int runs, F&& f) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        times.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void letPass(int ms) { testing_support::spinUntil([] { return false; }, ms); }

// The road in the running program; false when it did not get through it.
bool wholeRoad() {
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("huge"));
    // Every copy opens the popup, as a user has it by default: the huge one shows its notice.
    e2e::QuilloryProcess quillory(folder, {{QStringLiteral("didShowOnboarding"), true}, {QStringLiteral("mcpEnabled"), true}});
    if (!quillory.started() || !quillory.waitUntilWatching()) {
        std::fprintf(stderr, "Quillory did not start\n");
        return false;
    }
    const auto endpoint = e2e::toolsEndpointOf(quillory, folder);
    if (!endpoint || !e2e::newestClip(*endpoint)) {
        std::fprintf(stderr, "Quillory's AI tools server did not answer\n");
        return false;
    }
    e2e::MainThreadHeartbeat heartbeat(*endpoint, quillory.pid());
    letPass(BenchMode::pick(2000, 300));
    const double atRestMs = heartbeat.longestStallMs();

    QByteArray huge;
    const QByteArray piece = "The quick brown fox jumps over the lazy dog, again and again. ";
    huge.reserve(kSize + piece.size());
    while (huge.size() < kSize) huge += piece;
    const QString head = QString::fromLatin1(piece.left(40));
    const qint64 from = heartbeat.now();
    e2e::tool(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard")}, huge);
    const qint64 copied = heartbeat.now();  // xclip has taken the clipboard once it returns
    const auto listedAfter = [&](const std::function<bool(const QString&)>& matches, qint64 since) {
        qint64 at = -1;
        testing_support::spinUntil([&] { return (at = heartbeat.firstListedNs(matches, since)) >= 0; }, 60000);
        return at;
    };
    const qint64 recorded = listedAfter([&](const QString& preview) { return preview.startsWith(head); }, copied);
    const QString next = QStringLiteral("the next copy after the huge one");
    const qint64 nextCopyAt = heartbeat.now();
    e2e::tool(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard")}, next.toUtf8());
    const qint64 nextCopied = heartbeat.now();
    const qint64 seen = listedAfter([&](const QString& preview) { return preview == next; }, nextCopyAt);
    letPass(200);
    const double stallMs = heartbeat.longestStallMs(from);
    const double roundTripMs = heartbeat.longestRoundTripMs(from);
    quillory.terminate();
    if (recorded < 0 || seen < 0) {
        std::printf("  whole road: the %s never reached the history\n", recorded < 0 ? "huge copy" : "next copy");
        return false;
    }
    std::printf("%lld MB copy by another process, in the running program:\n", qlonglong(kSize >> 20));
    std::printf("  recorded (listed by its tools) %8.0f ms after the copy\n", double(recorded - copied) / 1e6);
    std::printf("  the next copy seen             %8.0f ms after it was made (aim: <= 500 ms)\n", double(seen - nextCopied) / 1e6);
    std::printf("  main thread's longest stall    %8.1f ms (heartbeat round trip less its wait for a processor; %.1f ms "
                "at rest; longest round trip %.1f ms) (aim: <= 50 ms)\n",
                stallMs, atRestMs, roundTripMs);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (!onX11Display()) return 1;
    const QString prose = repeated(QStringLiteral("The quick brown fox jumps over the lazy dog, again and again. "));
    const QString oneLine = repeated(QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789"));
    const QString jsonArray = QStringLiteral("[") + repeated(QStringLiteral("{\"k\": 1, \"v\": \"text\"},")) + QStringLiteral("1]");

    std::printf("50 MB copy, main thread (median of 5):\n");
    bool tooLong = false;
    const double count = medianMs(5, [&] {
        tooLong = TextUtil::prefixCharacters(prose, CopyEvent::kTooLongCharacters).size() < prose.size();
    });
    std::printf("  too-long check:          %8.2f ms (%s)\n", count, tooLong ? "too long" : "not too long");
    for (const auto& [name, text] : {std::pair{"prose", &prose}, std::pair{"one line", &oneLine}, std::pair{"JSON array", &jsonArray}}) {
        ClipKind kind = ClipKind::plainText;
        const double ms = medianMs(5, [&] { kind = ClipKind::classify(*text, false); });
        std::printf("  classify %-16s %8.2f ms (%s)\n", name, ms, qPrintable(kind.rawValue()));
    }

    QTemporaryDir dir;
    SystemClock clock;
    UserDefaults defaults;
    HistorySearchCaches searchCaches;
    ClipboardHistoryStore store({.baseURL = QDir(dir.path()).filePath(QStringLiteral("Quillory")), .maxItems = 200}, clock,
                                defaults, searchCaches);
    // Recorded one after another: the call hands the text over, the record queue does the rest.
    std::vector<double> handedOver;
    std::vector<double> listed;
    for (int n = 1; n <= 5; ++n) {
        const QString text = prose + QString::number(n);
        QElapsedTimer t;
        t.start();
        store.recordText(text, std::nullopt, QStringLiteral("Editor"), QStringLiteral("org.gnome.TextEditor"),
                         QDateTime::currentDateTimeUtc());
        handedOver.push_back(double(t.nsecsElapsed()) / 1e6);
        while (store.pendingRecords() > 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        listed.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(handedOver.begin(), handedOver.end());
    std::sort(listed.begin(), listed.end());
    std::printf("  record in the history:   %8.2f ms (aim: under 100 ms for the whole road)\n", handedOver[2]);
    std::printf("  ... until it is listed:  %8.2f ms (hashed and classified on the record queue)\n", listed[2]);
    store.flush();
    return wholeRoad() ? 0 : 1;
}
