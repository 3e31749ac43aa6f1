// Started by the history crash test: records clips into the folder it is given as fast as it
// can and prints "saved N" each time a save of clips 0…N has completed, until it is killed.
#include "Clipboard/ClipboardHistoryStore.h"
#include "Platform/UserDefaults.h"

#include <QCoreApplication>

#include <cstdio>
#include <random>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: history_crash_child FOLDER SEED\n");
        return 2;
    }
    Logger::setEchoToStandardError(false);
    UserDefaults defaults;
    ClipboardHistoryStore store(QString::fromLocal8Bit(argv[1]), 1000000, std::nullopt, {}, true, std::nullopt,
                                Clock::system(), &defaults);
    std::mt19937 random(unsigned(std::strtoul(argv[2], nullptr, 10)));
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
