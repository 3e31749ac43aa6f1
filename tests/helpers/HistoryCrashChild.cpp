// Started by the history crash tests, until it is killed, in one of two ways:
// - FOLDER SEED: records clips into the folder as fast as it can and prints "saved N" each
//   time a save of clips 0…N has completed;
// - FOLDER burst: records a copy every 0.1 s, on the store's own timers and event loop as the
//   program runs them, and prints "copied N MS" (MS since the first copy, on a steady clock)
//   after each.
#include "Clipboard/ClipboardHistoryStore.h"
#include "Platform/SystemClock.h"
#include "Platform/UserDefaults.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstring>
#include <random>

namespace {

int burst(ClipboardHistoryStore& store, Clock& clock, QCoreApplication& app) {
    QElapsedTimer sinceFirst;
    int next = 0;
    const auto copy = [&] {
        if (next == 0) sinceFirst.start();
        store.recordText(QStringLiteral("clip %1").arg(next), std::nullopt, std::nullopt, std::nullopt,
                         QDateTime::currentDateTimeUtc());
        std::printf("copied %d %lld\n", next, static_cast<long long>(sinceFirst.elapsed()));
        std::fflush(stdout);
        ++next;
    };
    copy();
    const auto timer = clock.repeating(0.1, copy);
    return app.exec();
}

int asFastAsItCan(ClipboardHistoryStore& store, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> padding(0, 20000);
    std::uniform_int_distribution<int> action(0, 3);
    for (int i = 0; i < 1000000; ++i) {
        const QString text = QStringLiteral("clip %1 ").arg(i) + QString(padding(random), QLatin1Char('x'));
        store.recordText(text, std::nullopt, std::nullopt, std::nullopt, QDateTime::currentDateTimeUtc());
        switch (action(random)) {
        case 0:
            store.flush();
            std::printf("saved %d\n", i);
            std::fflush(stdout);
            break;
        case 1: store.persistNow(); break;  // a write left running when the kill comes
        default: break;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: history_crash_child FOLDER SEED|burst\n");
        return 2;
    }
    Logger::setEchoToStandardError(false);
    SystemClock clock;
    UserDefaults defaults;
    HistorySearchCaches searchCaches;
    ClipboardHistoryStore store({.baseURL = QString::fromLocal8Bit(argv[1]), .maxItems = 1000000}, clock, defaults,
                                searchCaches);
    if (std::strcmp(argv[2], "burst") == 0) return burst(store, clock, app);
    return asFastAsItCan(store, unsigned(std::strtoul(argv[2], nullptr, 10)));
}
