// Prints the local model tokenizer's figures on the pinned family's real vocabulary: the time
// to read and build it from its files (aim: under 300 ms), and encoding throughput over about
// 6 MB of mixed clips with few repeats on one core (aim: over 5 MB/s) with the share of
// pre-tokens its cache answered, beside the npm package's JavaScript encoder on the same clips.
#include "BenchMode.h"
#include "LocalModel/BpeTokenizer.h"
#include "support/ReferenceTokenizer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include <time.h>

namespace {

// This thread's CPU time: the machine may be busy with other work while the figures are taken.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}


// The dictionary's words (wamerican), or a short built-in list without it.
QStringList dictionaryWords() {
    QFile f(QStringLiteral("/usr/share/dict/words"));
    QStringList words;
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray& line : f.readAll().split('\n'))
            if (!line.isEmpty() && !line.endsWith("'s")) words << QString::fromUtf8(line);
    if (words.size() < 1000) std::fprintf(stderr, "no /usr/share/dict/words (Debian's wamerican): the prose repeats more\n");
    if (words.isEmpty())
        words = {"the", "quick", "report", "meeting", "tomorrow", "résumé", "naïve", "Zürich", "price", "shipping"};
    return words;
}

// The program's own sources: real code, as users copy it.
QStringList sourceFiles() {
    QStringList texts;
    const QDir root(QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../src"));
    QDirIterator it(root.absolutePath(), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly)) texts << QString::fromUtf8(f.readAll());
    }
    return texts;
}

// Clips of 200 B to 8 KB as people copy them, with few repeats: prose from the whole dictionary
// with names, numbers and punctuation; stretches of real source code; JSON records; Chinese,
// Japanese and Korean text; links. A fixed pseudo-random mix.
QStringList mixedClips(qint64 targetBytes) {
    const QStringList words = dictionaryWords();
    const QStringList sources = sourceFiles();
    std::mt19937 random(20261216);
    const auto word = [&] { return words[int(random() % words.size())]; };
    const auto ranged = [&](char32_t from, char32_t to) { return char32_t(from + random() % (to - from + 1)); };
    const auto prose = [&](QString& clip, int size) {
        while (clip.size() < size) {
            const int length = 6 + int(random() % 18);
            for (int i = 0; i < length; ++i) {
                QString w = word();
                if (i == 0) w[0] = w[0].toUpper();
                clip += w;
                if (random() % 15 == 0) clip += QStringLiteral(" %1").arg(random() % 100000);
                clip += i + 1 == length ? QStringLiteral(". ") : (random() % 8 == 0 ? QStringLiteral(", ") : QStringLiteral(" "));
            }
            if (random() % 6 == 0) clip += QStringLiteral("\n\n");
        }
    };
    const auto code = [&](QString& clip, int size) {
        const QString& file = sources.isEmpty() ? words.first() : sources[int(random() % sources.size())];
        const qsizetype from = file.size() > size ? qsizetype(random() % quint32(file.size() - size)) : 0;
        clip += file.mid(from, size);
    };
    const auto json = [&](QString& clip, int size) {
        clip += QStringLiteral("[\n");
        while (clip.size() < size)
            clip += QStringLiteral("  {\"id\": %1, \"%2\": \"%3 %4\", \"%5\": [%6, %7], \"active\": %8, \"ratio\": %9},\n")
                        .arg(random() % 10000000)
                        .arg(word().toLower(), word(), word(), word().toLower())
                        .arg(random() % 1000)
                        .arg(random() % 1000)
                        .arg(random() % 2 ? QStringLiteral("true") : QStringLiteral("false"))
                        .arg(double(random() % 100000) / 1000.0);
        clip += QStringLiteral("  {}\n]\n");
    };
    const auto cjk = [&](QString& clip, int size) {
        while (clip.size() < size) {
            const int script = int(random() % 3);
            const int length = 8 + int(random() % 30);
            for (int i = 0; i < length; ++i) {
                char32_t c = script == 0 ? ranged(0x4E00, 0x9FFF)
                             : script == 1 ? (random() % 2 ? ranged(0x3041, 0x3096) : ranged(0x4E00, 0x9FFF))
                                           : ranged(0xAC00, 0xD7A3);
                clip += QString::fromUcs4(&c, 1);
                if (script == 2 && random() % 4 == 0) clip += u' ';
            }
            clip += script == 2 ? QStringLiteral(". ") : QStringLiteral("。");
        }
    };
    const auto link = [&](QString& clip, int size) {
        while (clip.size() < size)
            clip += QStringLiteral("https://%1.example.org/%2/%3?id=%4&q=%5 ")
                        .arg(word().toLower(), word().toLower(), word())
                        .arg(random() % 1000000)
                        .arg(word());
    };
    QStringList clips;
    qint64 total = 0;
    while (total < targetBytes) {
        const int size = 200 + int(random() % 8000);
        QString clip;
        switch (random() % 10) {
        case 0: case 1: case 2: case 3: prose(clip, size); break;
        case 4: case 5: code(clip, size); break;
        case 6: json(clip, size); break;
        case 7: case 8: cjk(clip, size); break;
        default: link(clip, size); break;
        }
        total += clip.toUtf8().size();
        clips << clip;
    }
    return clips;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);

    // Kept until the end, so that freeing one is not counted in the next load.
    std::vector<std::shared_ptr<BpeTokenizer>> loaded;
    double bestLoadMs = 1e9;
    double bestCpuMs = 1e9;
    for (int round = 0; round < BenchMode::pick(3, 1); ++round) {
        QElapsedTimer timer;
        timer.start();
        const double cpuStart = threadCpuMs();
        BpeTokenizer::Files files;
        files.tokenizerJson = testing_support::qwenTokenizerFile(QStringLiteral("tokenizer.json"));
        files.tokenizerConfig = testing_support::qwenTokenizerFile(QStringLiteral("tokenizer_config.json"));
        loaded.push_back(BpeTokenizer::load(files, true));
        const double ms = timer.nsecsElapsed() / 1e6;
        const double cpu = threadCpuMs() - cpuStart;
        bestLoadMs = std::min(bestLoadMs, ms);
        bestCpuMs = std::min(bestCpuMs, cpu);
        std::printf("Tokenizer load: %.1f ms (%.1f ms on the CPU; tokenizer.json %lld bytes, %d tokens, %d merges)\n", ms, cpu,
                    static_cast<long long>(files.tokenizerJson.size()), loaded.back()->vocabularySize(), loaded.back()->mergeCount());
    }
    std::printf("Tokenizer load, best of 3: %.1f ms (%.1f ms on the CPU; aim: under 300 ms)\n", bestLoadMs, bestCpuMs);
    const std::shared_ptr<BpeTokenizer> tokenizer = loaded.back();

    const QStringList clips = mixedClips(BenchMode::pick(6LL, 1LL) * 1000 * 1000);
    qint64 bytes = 0;
    for (const QString& clip : clips) bytes += clip.toUtf8().size();

    QElapsedTimer timer;
    timer.start();
    const double cpuStart = threadCpuMs();
    qint64 tokens = 0;
    const ByteLevelBpe::CacheCounts cacheBefore = tokenizer->cacheCounts();
    for (const QString& clip : clips) tokens += qint64(tokenizer->encodeIds(clip, false, false).size());
    const double ours = timer.nsecsElapsed() / 1e9;
    const double oursCpu = (threadCpuMs() - cpuStart) / 1e3;
    const ByteLevelBpe::CacheCounts cacheAfter = tokenizer->cacheCounts();
    const auto lookups = cacheAfter.lookups - cacheBefore.lookups, hits = cacheAfter.hits - cacheBefore.hits;
    std::printf("Quillory encoder: %.2f MB in %.3f s = %.1f MB/s (%.1f MB/s on the CPU), %lld tokens, %d clips (aim: over 5 MB/s)\n",
                bytes / 1e6, ours, bytes / 1e6 / ours, bytes / 1e6 / oursCpu, static_cast<long long>(tokens), int(clips.size()));
    std::printf("  pre-token cache: %.1f %% hits of %llu lookups (single bytes are not looked up)\n",
                lookups ? 100.0 * double(hits) / double(lookups) : 0.0, static_cast<unsigned long long>(lookups));

    QString problem;
    const auto reference = testing_support::runReferenceEncoder(clips, QStringLiteral("time"), &problem);
    if (!reference) {
        std::printf("JavaScript encoder: not run (%s)\n", qPrintable(problem));
        return 1;
    }
    const QJsonObject figures = QJsonDocument::fromJson(*reference).object();
    const double theirs = figures.value(QStringLiteral("seconds")).toDouble();
    const qint64 theirTokens = qint64(figures.value(QStringLiteral("tokens")).toDouble());
    std::printf("JavaScript encoder: %.2f MB in %.3f s = %.1f MB/s, %lld tokens%s\n", bytes / 1e6, theirs, bytes / 1e6 / theirs,
                static_cast<long long>(theirTokens), theirTokens == tokens ? "" : "  (token counts differ!)");
    std::printf("Side by side: Quillory %.1f MB/s, JavaScript %.1f MB/s (%.1fx)\n", bytes / 1e6 / ours, bytes / 1e6 / theirs,
                theirs / ours);
    return theirTokens == tokens ? 0 : 1;
}
