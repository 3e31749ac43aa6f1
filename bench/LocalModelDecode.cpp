// Decoding speed of the CPU runtime on a synthetic model with the pinned model's layer shapes
// (hidden 2560, intermediate 9728, 32 query and 8 key-value heads of 128, 4-bit, groups of 64,
// tied 151,936-token embedding). Four layers are written and timed; the figures are scaled to
// the real 36 layers and printed beside the memory-bandwidth bound of this machine: the bytes
// of weights read per token divided by the measured copy bandwidth on all cores.
#include "BenchMode.h"
#include "LocalModel/DecoderSession.h"
#include "LocalModel/KeyValueCache.h"
#include "LocalModel/LinuxLocalModelRuntime.h"
#include "LocalModel/RowParallel.h"
#include "support/SmallTokenizer.h"
#include "support/SyntheticModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// Counts the allocations of the program, so the bench can show that a decoded token makes none.
namespace {
std::atomic<long> g_allocations{0};
}
void* operator new(size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

constexpr int kWrittenLayers = 4;
constexpr int kRealLayers = 36;

double residentMiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// Bytes copied per second with every thread of the pool copying its share of 1 GiB.
double copyBandwidth(RowParallel& pool) {
    const size_t bytes = size_t(1) << 30;
    std::vector<char> from(bytes, 1), to(bytes, 0);
    const int64_t chunks = 1024;
    double best = 0;
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer timer;
        timer.start();
        pool.run(chunks, 1, [&](int64_t begin, int64_t end) {
            const size_t size = bytes / size_t(chunks);
            std::memcpy(to.data() + begin * int64_t(size), from.data() + begin * int64_t(size), size_t(end - begin) * size);
        });
        best = std::max(best, double(bytes) / (double(timer.nsecsElapsed()) / 1e9));
    }
    return best;
}

size_t matrixBytes(const QuantizedMatrix& m) {
    const size_t scaleBytes = m.scaleType == TensorType::F32 ? 4 : 2;
    return size_t(m.rows) * size_t(m.cols) / 2 + 2 * size_t(m.rows) * size_t(m.cols / m.groupSize) * scaleBytes;
}

size_t layerBytes(const DecoderModel::Layer& l) {
    size_t total = 0;
    for (const QuantizedMatrix* m : {&l.query, &l.key, &l.value, &l.output, &l.gate, &l.up, &l.down}) total += matrixBytes(*m);
    return total;
}

// A first request as the engine makes it: the model loaded, the prompt rendered and one token
// answered (a named coroutine: this compiler mishandles lambda coroutines).
QCoro::Task<> firstRequest(LocalModelRuntime& runtime, QString folder, bool* done) {
    auto tokenizer = std::make_shared<SmallTokenizer>();
    std::shared_ptr<LocalModelContainer> container =
        co_await runtime.loadContainer(folder, std::make_shared<SmallTokenizerLoader>(tokenizer));
    GenerationParameters parameters;
    parameters.temperature = 0;
    parameters.maxTokens = 1;
    QCoro::AsyncGenerator<QString> stream =
        container->respond(QStringLiteral("Fix the grammar."), parameters, QString(200, QLatin1Char('a')), CancellationToken());
    for (auto it = co_await stream.begin(); it != stream.end(); co_await ++it) {
    }
    *done = true;
}

// One kind of matrix in every written layer, taken in turn so that a call does not find its
// weights in the cache the call before warmed: milliseconds per token scaled to 36 layers,
// and the weight bytes streamed per second.
struct MatrixTiming {
    double msPerToken;
    double bytesPerSecond;
};
MatrixTiming timeMatrices(const std::vector<const QuantizedMatrix*>& matrices, int batch, int layers, RowParallel& pool) {
    const QuantizedMatrix& first = *matrices.front();
    std::vector<float> x(size_t(batch) * first.cols), y(size_t(batch) * first.rows);
    for (size_t i = 0; i < x.size(); ++i) x[i] = float(int(i % 13) - 6) * 0.01f;
    for (const QuantizedMatrix* m : matrices) m->multiply(x.data(), batch, y.data(), pool);
    const int rounds = batch == 1 ? 8 : 2;
    QElapsedTimer timer;
    timer.start();
    for (int round = 0; round < rounds; ++round)
        for (const QuantizedMatrix* m : matrices) m->multiply(x.data(), batch, y.data(), pool);
    const double perCall = double(timer.nsecsElapsed()) / 1e9 / (rounds * double(matrices.size()));
    return {perCall * layers / batch * 1e3, double(matrixBytes(first)) / perCall};
}

// Per-matrix times for one token of decode (batch 1) and of a prefill of `prefillBatch`.
// Gives the decode milliseconds of all matrices and the attention together.
double printBreakdown(const DecoderModel& model, int prefillBatch, RowParallel& pool) {
    using Pick = const QuantizedMatrix& (*)(const DecoderModel::Layer&);
    const std::vector<std::pair<const char*, Pick>> kinds{
        {"q", [](const DecoderModel::Layer& l) -> const QuantizedMatrix& { return l.query; }},
        {"k", [](const DecoderModel::Layer& l) -> const QuantizedMatrix& { return l.key; }},
        {"v", [](const DecoderModel::Layer& l) -> const QuantizedMatrix& { return l.value; }},
        {"o", [](const DecoderModel::Layer& l) -> const QuantizedMatrix& { return l.output; }},
        {"gate", [](const DecoderModel::Layer& l) -> const QuantizedMatrix& { return l.gate; }},
        {"up", [](const DecoderModel::Layer& l) -> const QuantizedMatrix& { return l.up; }},
        {"down", [](const DecoderModel::Layer& l) -> const QuantizedMatrix& { return l.down; }},
    };
    std::printf("per matrix, ms per token (36 layers; decode GB/s of weights; prefill of %d):\n", prefillBatch);
    double decodeTotal = 0, prefillTotal = 0;
    for (const auto& [name, pick] : kinds) {
        std::vector<const QuantizedMatrix*> matrices;
        for (const DecoderModel::Layer& l : model.layers()) matrices.push_back(&pick(l));
        const MatrixTiming decode = timeMatrices(matrices, 1, kRealLayers, pool);
        const MatrixTiming prefill = timeMatrices(matrices, prefillBatch, kRealLayers, pool);
        decodeTotal += decode.msPerToken;
        prefillTotal += prefill.msPerToken;
        std::printf("  %-7s decode %6.2f ms (%5.1f GB/s)  prefill %6.2f ms\n", name, decode.msPerToken,
                    decode.bytesPerSecond / 1e9, prefill.msPerToken);
    }
    const MatrixTiming head = timeMatrices({&model.outputProjection()}, 1, 1, pool);
    // One decoded token's attention over a cache of the bench's 128 positions.
    const DecoderConfig& c = model.config();
    KeyValueCache cache(kWrittenLayers, c.keyValueHeads, c.headDim, std::nullopt);
    const int entries = 128;
    std::vector<float> kv(size_t(entries) * c.keyValueHeads * c.headDim);
    for (size_t i = 0; i < kv.size(); ++i) kv[i] = float(int(i % 17) - 8) * 0.05f;
    cache.add(0, entries);
    for (int l = 0; l < kWrittenLayers; ++l) cache.append(l, kv.data(), kv.data(), entries);
    std::vector<float> query(size_t(c.attentionHeads) * c.headDim, 0.03f), attended(query.size());
    QElapsedTimer timer;
    timer.start();
    const int rounds = 50;
    for (int round = 0; round < rounds; ++round)
        for (int l = 0; l < kWrittenLayers; ++l)
            cache.attend(l, query.data(), c.attentionHeads, 1, entries - 1, attended.data(), pool);
    const double attentionMs = double(timer.nsecsElapsed()) / 1e6 / (rounds * kWrittenLayers) * kRealLayers;
    std::printf("  %-7s decode %6.2f ms over %d positions\n", "attention", attentionMs, entries);
    std::printf("  %-7s decode %6.2f ms (%5.1f GB/s)  prefill: once per prompt\n", "lm head", head.msPerToken,
                head.bytesPerSecond / 1e9);
    std::printf("  matrices and attention together: decode %.1f ms, prefill %.1f ms per token\n",
                decodeTotal + head.msPerToken + attentionMs, prefillTotal);
    return decodeTotal + head.msPerToken + attentionMs;
}

// The main thread's longest gap between two ticks of a 1 ms timer while a first request runs.
double firstRequestStallMs(const QString& folder, RowParallel& pool) {
    LinuxLocalModelRuntime runtime(pool);
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    ticker.start();
    bool done = false;
    last = clock.nsecsElapsed();
    QCoro::Task<> running = firstRequest(runtime, folder, &done);
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    longest = std::max(longest, clock.nsecsElapsed() - last);
    return double(longest) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    {
        SyntheticModel spec;
        spec.hiddenSize = 2560;
        spec.intermediateSize = 9728;
        spec.attentionHeads = 32;
        spec.keyValueHeads = 8;
        spec.headDim = 128;
        spec.layers = kWrittenLayers;
        spec.vocabularySize = 151936;
        spec.groupSize = 64;
        spec.quantiseFromFloats = false;
        spec.write(dir.path());
    }
    malloc_trim(0);
    // A thread count may be given, to see one core's speed beside the whole pool's.
    const int threads = argc > 1 ? std::max(1, std::atoi(argv[1])) : RowParallel::coreCount();
    RowParallel pool(threads);
    // "256" after it times the 256-bit kernels on a processor that also has the 512-bit ones.
    if (argc > 2 && std::strcmp(argv[2], "256") == 0) QuantizedKernels::setWidestKernel(QuantizedKernels::Kernel::Avx2);
    // First, before anything has touched the model's files in this process.
    const double stallMs = firstRequestStallMs(dir.path(), pool);
    malloc_trim(0);
    const double bandwidth = copyBandwidth(pool);
    malloc_trim(0);

    const double before = residentMiB();
    std::shared_ptr<const DecoderModel> model = DecoderModel::load(dir.path());
    const double fileMiB = double(model->fileBytes()) / (1024.0 * 1024.0);

    DecoderSession session(model, std::nullopt, pool);
    std::vector<float> logits;
    std::vector<int> prompt(128);
    for (size_t i = 0; i < prompt.size(); ++i) prompt[i] = int(i * 977 % 151000);
    // A first token touches every weight page, so the timings below do not include disk reads.
    session.forward(prompt.data(), 1, logits);
    const double loaded = residentMiB();

    QElapsedTimer timer;
    timer.start();
    session.forward(prompt.data() + 1, 127, logits);
    const double prefillPerToken = double(timer.nsecsElapsed()) / 1e9 / 127;

    const int decodeTokens = BenchMode::pick(24, 4);
    const long allocationsBefore = g_allocations.load();
    timer.restart();
    for (int i = 0; i < decodeTokens; ++i) {
        const int token = int(std::max_element(logits.begin(), logits.end()) - logits.begin());
        session.forward(&token, 1, logits);
    }
    const double decodeWritten = double(timer.nsecsElapsed()) / 1e9 / decodeTokens;
    const long decodeAllocations = g_allocations.load() - allocationsBefore;

    // The output projection alone, so the layers' share can be scaled to 36.
    std::vector<float> x(2560, 0.01f), y(151936);
    timer.restart();
    for (int i = 0; i < decodeTokens; ++i) model->outputProjection().multiply(x.data(), 1, y.data(), pool);
    const double outputPart = double(timer.nsecsElapsed()) / 1e9 / decodeTokens;
    const double perLayer = std::max(0.0, decodeWritten - outputPart) / kWrittenLayers;
    const double decodeReal = outputPart + perLayer * kRealLayers;
    const double prefillReal = outputPart / 127 + (prefillPerToken - outputPart / 127) / kWrittenLayers * kRealLayers;

    const double bytesPerToken =
        double(layerBytes(model->layers().front())) * kRealLayers + double(matrixBytes(model->outputProjection()));
    const double bound = bandwidth / bytesPerToken;

    const QuantizedKernels::Kernel kernel = QuantizedKernels::kernelFor(model->outputProjection());
    std::printf("threads: %d; kernels: %s\n", pool.threads(),
                kernel == QuantizedKernels::Kernel::Avx512 ? "512-bit"
                : kernel == QuantizedKernels::Kernel::Avx2 ? "256-bit"
                                                           : "portable");
    std::printf("copy bandwidth: %.1f GB/s; weights read per token (36 layers): %.0f MB\n", bandwidth / 1e9,
                bytesPerToken / 1e6);
    std::printf("decode: %.2f tokens/s scaled to 36 layers (%.1f ms per token; %d layers measured: %.1f ms)\n",
                1.0 / decodeReal, decodeReal * 1e3, kWrittenLayers, decodeWritten * 1e3);
    std::printf("memory-bandwidth bound: %.2f tokens/s; decode reaches %.0f %% of it (aim: 60 %%)\n", bound,
                100.0 / decodeReal / bound);
    std::printf("prefill: %.2f tokens/s scaled to 36 layers, %.1fx the decode rate per token (aim: 5x)\n",
                1.0 / prefillReal, decodeReal / prefillReal);
    std::printf("resident memory with the model loaded: %.0f MiB (%.0f MiB before loading); weight files: %.0f MiB; "
                "%.2fx the files (aim: 1.15x)\n",
                loaded, before, fileMiB, loaded / fileMiB);
    std::printf("allocations while decoding %d tokens: %ld\n", decodeTokens, decodeAllocations);
    const double matricesMs = printBreakdown(*model, 127, pool);
    std::printf("  everything else in a decoded token (norms, rotations, activation, hand-offs): %.1f ms\n",
                decodeReal * 1e3 - matricesMs);
    std::printf("first request: the main thread's longest stall was %.1f ms (aim: under 16 ms)\n", stallMs);
    return 0;
}
