// What one 50 MB copy costs the main thread: deciding it is too long for actions, classifying
// its kind (prose, one endless line, a JSON array) and recording it in the history (its hash
// and kind are worked out on the record queue, the save runs on the save queue).
#include "BenchMode.h"
#include "Clipboard/ClipKind.h"
#include "Clipboard/ClipboardHistoryStore.h"
#include "Clipboard/CopyEvent.h"
#include "Base/TextUtil.h"
#include "Platform/SystemClock.h"
#include "Platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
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

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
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
    ClipboardHistoryStore store(QDir(dir.path()).filePath(QStringLiteral("Quillory")), 200, std::nullopt, {}, true,
                                std::nullopt, clock, defaults);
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
    return 0;
}
