// Meaning search over big histories with 768-float vectors: loading "embeddings.json" (on
// the index's own thread), one query's ranking on the worker, what the main thread spends on
// a whole query, and the file's size.
#include "BenchMode.h"
#include "HistoryFixture.h"

#include "Clipboard/ClipEmbeddingIndex.h"
#include "Clipboard/SemanticHistorySearch.h"
#include "Clipboard/SemanticSearchRanking.h"
#include "Platform/Logger.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>

#include <ctime>

namespace {

constexpr int kDimension = 768;
const QString kModel = QStringLiteral("bench-embed-v1");

ClipVector randomUnitVector(std::mt19937& random) {
    std::normal_distribution<float> normal;
    ClipVector v(kDimension);
    for (float& x : v) x = normal(random);
    return ClipVectorMath::normalized(v);
}

// Answers every text at once with a vector of its own.
class InstantEmbedder final : public TextEmbedder {
public:
    QString modelID() const override { return kModel; }
    QCoro::Task<std::optional<ClipVector>> embed(QString) override {
        std::mt19937 random(7);
        co_return randomUnitVector(random);
    }
};

template <typename T>
T run(QCoro::Task<T> task) {
    std::optional<T> result;
    QEventLoop loop;
    auto runner = [&]() -> QCoro::Task<> {
        result.emplace(co_await task);
        loop.quit();
    };
    auto running = runner();
    if (!result) loop.exec();
    return std::move(*result);
}

double threadCpuMs() {
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void bench(const char* name, int unpinned, int pinned) {
    auto h = HistoryFixture::build(unpinned, pinned, 42);
    const QList<ClipItem> items = h->store->items();
    std::mt19937 random(1);
    SemanticSearchRanking::VectorStore vectors;
    for (const ClipItem& clip : items) vectors.insert(clip.contentHash, randomUnitVector(random));
    const QString path = QDir(h->dir.path()).filePath(QStringLiteral("Quillory/embeddings.json"));
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(ClipEmbeddingIndex::encodeFile(kModel, vectors));
    file.close();
    std::printf("%s: %lld clips, %lld vectors of %d floats, embeddings.json %.1f MB\n", name, (long long)items.size(),
                (long long)vectors.size(), kDimension, double(QFileInfo(path).size()) / 1e6);

    std::vector<qint64> loads;
    double loadMainMs = 0;
    for (int i = 0; i < 5; ++i) {
        ClipEmbeddingIndex index(path, kModel, h->clock);
        QElapsedTimer timer;
        timer.start();
        const double cpu = threadCpuMs();
        const auto loaded = run(index.snapshot());
        loads.push_back(timer.nsecsElapsed());
        loadMainMs = std::max(loadMainMs, threadCpuMs() - cpu);
        if (loaded.size() != vectors.size()) std::printf("  loading lost vectors!\n");
    }
    const auto l = HistoryFixture::sortedMs(loads);
    std::printf("  load embeddings.json: median %7.1f ms (main thread at most %.2f ms of it)\n",
                HistoryFixture::median(l), loadMainMs);

    std::vector<qint64> worker;
    const ClipVector query = randomUnitVector(random);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < 15; ++i) {
        QElapsedTimer timer;
        timer.start();
        const auto ranked = SemanticSearchRanking::rank(items, QStringLiteral("zq"), query, vectors, now,
                                                         h->searchCaches.signatures());
        worker.push_back(timer.nsecsElapsed());
    }
    const auto w = HistoryFixture::sortedMs(worker);
    std::printf("  one query's ranking on the worker: median %7.1f ms, p95 %7.1f ms\n", HistoryFixture::median(w),
                HistoryFixture::p95(w));

    h->defaults.set(QLatin1String(SemanticHistorySearch::kSettingKey), true);
    SemanticHistorySearch service(std::make_unique<InstantEmbedder>(), path, h->clock, h->defaults,
                                  h->searchCaches.signatures());
    run(service.index().snapshot());  // loaded once, as after the first search
    std::vector<double> main;
    for (int i = 0; i < 15; ++i) {
        const double cpu = threadCpuMs();
        const auto ranked = run(service.rank(QStringLiteral("zq"), items));
        main.push_back(threadCpuMs() - cpu);
    }
    std::sort(main.begin(), main.end());
    std::printf("  one query on the main thread (CPU time): median %7.2f ms, p95 %7.2f ms\n", HistoryFixture::median(main),
                HistoryFixture::p95(main));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Logger::setEchoToStandardError(false);
    const bool quick = BenchMode::smoke() || (argc > 1 && QByteArray(argv[1]) == "--quick");
    bench("largest history", 1000, 100);
    if (!quick) bench("stress history", 9900, 100);
    std::printf("aims: loading under 300 ms, none on the main thread; a query's ranking under 50 ms on the worker "
                "and under 1 ms on the main thread\n");
    return 0;
}
