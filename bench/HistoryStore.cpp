// History store figures for 1,000 and 10,000 clips of mixed sizes (10 B to 100 KB):
// load, save (serialise and write, on the save queue), recording one new copy on the main
// thread, and a search for a word that only a clip in the middle of the list holds.
#include "Clipboard/ClipboardHistoryStore.h"
#include "Base/AtomicFile.h"
#include "Base/JsonUtil.h"
#include "Platform/SystemClock.h"
#include "Platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <random>

namespace {

// Most copies are short; a few are long: 80 % up to 1 KB, 17 % up to 10 KB, 3 % up to 100 KB.
int clipSize(std::mt19937& random) {
    std::uniform_real_distribution<double> pick(0, 1);
    const double p = pick(random);
    auto between = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    if (p < 0.80) return between(10, 1024);
    if (p < 0.97) return between(1024, 10240);
    return between(10240, 102400);
}

QString words(std::mt19937& random, int bytes) {
    static const char* vocabulary[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel",
                                       "india", "juliet", "kilo", "lima", "mike", "november", "oscar", "papa"};
    QString out;
    out.reserve(bytes + 10);
    std::uniform_int_distribution<int> w(0, 15);
    while (out.size() < bytes) {
        out += QLatin1String(vocabulary[w(random)]);
        out += QLatin1Char(' ');
    }
    out.truncate(bytes);
    return out;
}

double ms(qint64 ns) { return double(ns) / 1e6; }

void run(int count) {
    QTemporaryDir dir;
    const QString base = QDir(dir.path()).filePath(QStringLiteral("Quillory"));
    SystemClock clock;
    UserDefaults defaults;
    std::mt19937 random{unsigned(count)};
    qint64 totalBytes = 0;
    {
        ClipboardHistoryStore store(base, count + 10, std::nullopt, {}, true, std::nullopt, clock, defaults);
        const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-count);
        for (int i = 0; i < count; ++i) {
            QString text = words(random, clipSize(random)) + QStringLiteral(" #%1").arg(i);
            if (i == count / 2) text += QStringLiteral(" zanzibar");
            totalBytes += text.size();
            store.recordText(text, std::nullopt, QStringLiteral("Editor"), QStringLiteral("org.gnome.TextEditor"),
                             start.addSecs(i));
        }
        store.flush();

        QElapsedTimer t;
        t.start();
        store.persistNow();
        const qint64 handOff = t.nsecsElapsed();
        store.flush();
        const qint64 save = t.nsecsElapsed();
        std::printf("%6d clips, %.1f MB of text\n", count, double(totalBytes) / 1e6);
        std::printf("  save:   %8.2f ms (serialise and write on the save queue; main thread %.3f ms)\n", ms(save),
                    ms(handOff));
    }

    QElapsedTimer t;
    t.start();
    ClipboardHistoryStore store(base, count + 10, std::nullopt, {}, true, std::nullopt, clock, defaults);
    const qint64 load = t.nsecsElapsed();
    std::printf("  load:   %8.2f ms (%lld clips)\n", ms(load), (long long)store.items().size());

    // One new copy, as the watcher hands it over: median of 50 recordings.
    std::vector<qint64> records;
    for (int i = 0; i < 50; ++i) {
        const QString text = words(random, 200) + QStringLiteral(" new %1").arg(i);
        t.restart();
        store.recordText(text, std::nullopt, QStringLiteral("Editor"), QStringLiteral("org.gnome.TextEditor"),
                         QDateTime::currentDateTimeUtc());
        records.push_back(t.nsecsElapsed());
    }
    std::sort(records.begin(), records.end());
    std::printf("  record: %8.3f ms median, %.3f ms worst (main thread)\n", ms(records[records.size() / 2]),
                ms(records.back()));

    std::vector<qint64> searches;
    qsizetype found = 0;
    for (int i = 0; i < 20; ++i) {
        t.restart();
        found = store.search(QStringLiteral("Zanzibar")).size();
        searches.push_back(t.nsecsElapsed());
    }
    std::sort(searches.begin(), searches.end());
    std::printf("  search: %8.3f ms median for a word in the middle (%lld found)\n", ms(searches[searches.size() / 2]),
                (long long)found);
    store.flush();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Logger::setEchoToStandardError(false);
    run(1000);
    run(10000);
    std::printf("aims at 10,000 clips: load < 150 ms, record < 1 ms, search < 5 ms\n");
    return 0;
}
