// Prints the local model tokenizer's figures on the pinned family's real vocabulary: the time
// to read and build it from its files (aim: under 300 ms), and encoding throughput over about
// 6 MB of mixed clips on one core (aim: over 5 MB/s), beside the npm package's JavaScript
// encoder on the same clips.
#include "LocalModel/BpeTokenizer.h"
#include "support/ReferenceTokenizer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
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


// Clips of 200 B to 8 KB: prose with names and numbers, code, links, accents, emoji, CJK and
// white-space runs, in a fixed pseudo-random mix.
QStringList mixedClips(qint64 targetBytes) {
    const QStringList words = {"the", "quick", "report", "meeting", "tomorrow", "résumé", "naïve", "Zürich", "price",
                               "shipping", "café", "algorithm", "please", "review", "attached", "quarterly", "numbers",
                               "don't", "we'll", "it's", "Müller", "São", "Paulo", "über", "façade", "tokenizer"};
    const QStringList extras = {
        QStringLiteral("int main(int argc, char** argv) {\n    for (int i = 0; i < argc; ++i) puts(argv[i]);\n    return 0;\n}\n"),
        QStringLiteral("https://example.com/search?q=clipboard+history&utm_source=newsletter&utm_medium=email#results "),
        QStringLiteral("日本語のテキストと中文文本、한국어 텍스트도 섞여 있습니다。"),
        QStringLiteral("Great work 👍🏽🎉 — see you 🇩🇪🇫🇷 soon! 😀 "),
        QStringLiteral("\n\n    indented\t\tcolumns   and   spaces\n"),
        QStringLiteral("{\"id\": 12345, \"name\": \"Ærøskøbing\", \"tags\": [\"a\", \"b\"], \"ok\": true}\n"),
    };
    std::mt19937 random(20261216);
    QStringList clips;
    qint64 total = 0;
    while (total < targetBytes) {
        const int size = 200 + int(random() % 8000);
        QString clip;
        while (clip.size() < size) {
            if (random() % 12 == 0) {
                clip += extras[int(random() % extras.size())];
            } else {
                clip += words[int(random() % words.size())];
                clip += random() % 9 == 0 ? QStringLiteral(", %1 ").arg(random() % 100000) : QStringLiteral(" ");
            }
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
    for (int round = 0; round < 3; ++round) {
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

    const QStringList clips = mixedClips(6LL * 1000 * 1000);
    qint64 bytes = 0;
    for (const QString& clip : clips) bytes += clip.toUtf8().size();

    QElapsedTimer timer;
    timer.start();
    const double cpuStart = threadCpuMs();
    qint64 tokens = 0;
    for (const QString& clip : clips) tokens += qint64(tokenizer->encodeIds(clip, false, false).size());
    const double ours = timer.nsecsElapsed() / 1e9;
    const double oursCpu = (threadCpuMs() - cpuStart) / 1e3;
    std::printf("Quillory encoder: %.2f MB in %.3f s = %.1f MB/s (%.1f MB/s on the CPU), %lld tokens, %d clips (aim: over 5 MB/s)\n",
                bytes / 1e6, ours, bytes / 1e6 / ours, bytes / 1e6 / oursCpu, static_cast<long long>(tokens), int(clips.size()));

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
