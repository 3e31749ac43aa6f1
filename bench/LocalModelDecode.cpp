// Decoding speed of the CPU runtime on a synthetic model with the pinned model's layer shapes
// (hidden 2560, intermediate 9728, 32 query and 8 key-value heads of 128, 4-bit, groups of 64,
// tied 151,936-token embedding). All 36 layers are written and timed (QUILLORY_DECODE_LAYERS may
// ask for fewer; the figures are then scaled to 36), and printed beside the memory-bandwidth bound
// of this machine: the bytes of weights read per token divided by the rate at which the
// decode's own threads stream memory when they only read it, as a matrix-vector product does,
// from pages mapped as the weights are (huge pages where the system gives them). A large matrix
// that streams faster than that probe raises the bound to its own rate, so the bound is never
// below what the decode was seen to reach. The copy rate is printed beside it for reference; a
// copy also writes, so it is slower.
#include "BenchMode.h"
#include "LocalModel/DecoderSession.h"
#include "LocalModel/KeyValueCache.h"
#include "LocalModel/LinuxLocalModelRuntime.h"
#include "LocalModel/RowParallel.h"
#include "LocalModel/WeightPages.h"
#include "support/SmallTokenizer.h"
#include "support/SyntheticModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <malloc.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <atomic>
#include <new>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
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

constexpr int kRealLayers = 36;

double residentMiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// A buffer far larger than the caches (32 MiB of last-level cache here), and pieces of it
// handed to the pool's threads as the matrix rows are.
constexpr size_t kStreamBytes = size_t(1) << 30;
constexpr int64_t kStreamChunks = 1024;

// The best of a few rounds of `pass` over the buffer, in bytes per second.
template <class Pass>
double bestRate(RowParallel& pool, int rounds, const Pass& pass) {
    double best = 0;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        pool.run(kStreamChunks, 1, pass);
        best = std::max(best, double(kStreamBytes) / (double(timer.nsecsElapsed()) / 1e9));
    }
    return best;
}

// Bytes copied per second with every thread of the pool copying its share of 1 GiB.
double copyBandwidth(RowParallel& pool) {
    std::vector<char> from(kStreamBytes, 1), to(kStreamBytes, 0);
    const size_t size = kStreamBytes / size_t(kStreamChunks);
    return bestRate(pool, 3, [&](int64_t begin, int64_t end) {
        std::memcpy(to.data() + begin * int64_t(size), from.data() + begin * int64_t(size), size_t(end - begin) * size);
    });
}

// The sum of 64-bit words in eight independent chains, so a core waits on memory, not on adds.
uint64_t sumWordsPortable(const uint64_t* words, size_t count) {
    uint64_t s[8] = {};
    for (size_t i = 0; i + 8 <= count; i += 8)
        for (int k = 0; k < 8; ++k) s[k] += words[i + size_t(k)];
    return s[0] + s[1] + s[2] + s[3] + s[4] + s[5] + s[6] + s[7];
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) uint64_t sumWordsAvx2(const uint64_t* words, size_t count) {
    __m256i a = _mm256_setzero_si256(), b = a, c = a, d = a;
    const auto* v = reinterpret_cast<const __m256i*>(words);
    for (size_t i = 0; i + 16 <= count; i += 16, v += 4) {
        a = _mm256_add_epi64(a, _mm256_loadu_si256(v));
        b = _mm256_add_epi64(b, _mm256_loadu_si256(v + 1));
        c = _mm256_add_epi64(c, _mm256_loadu_si256(v + 2));
        d = _mm256_add_epi64(d, _mm256_loadu_si256(v + 3));
    }
    alignas(32) uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), _mm256_add_epi64(_mm256_add_epi64(a, b), _mm256_add_epi64(c, d)));
    return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}
#endif

// Bytes read per second with every thread of the pool summing its share of 1 GiB of words on
// pages mapped as the weights are: the rate a matrix-vector product could stream its weights
// at, at best. Nothing when the sums come out wrong: then the reads did not all happen, and no
// bound can be printed.
std::optional<double> readBandwidth(RowParallel& pool) {
    const WeightPages pages(kStreamBytes);
    const std::span<uint64_t> words(reinterpret_cast<uint64_t*>(pages.data()), kStreamBytes / sizeof(uint64_t));
    for (size_t i = 0; i < words.size(); ++i) words[i] = i;  // every page present before timing
    auto sum = sumWordsPortable;
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2")) sum = sumWordsAvx2;
#endif
    const size_t perChunk = words.size() / size_t(kStreamChunks);
    std::vector<uint64_t> sums(static_cast<size_t>(kStreamChunks));
    const double rate = bestRate(pool, 10, [&](int64_t begin, int64_t end) {
        for (int64_t chunk = begin; chunk < end; ++chunk)
            sums[size_t(chunk)] = sum(words.data() + size_t(chunk) * perChunk, perChunk);
    });
    // The sums are checked, so the reads cannot be left out: words 0 … n - 1 add up to n(n - 1) / 2.
    uint64_t total = 0;
    for (uint64_t s : sums) total += s;
    const uint64_t n = words.size();
    if (total != n / 2 * (n - 1)) {
        std::fprintf(stderr, "read pass: wrong sum %llu\n", static_cast<unsigned long long>(total));
        return std::nullopt;
    }
    return rate;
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
QCoro::Task<> firstRequest(LocalModelRuntime& runtime, QString folder, std::shared_ptr<LocalModelContainer>* loaded,
                           bool* done) {
    auto tokenizer = std::make_shared<SmallTokenizer>();
    std::shared_ptr<LocalModelContainer> container =
        co_await runtime.loadContainer(folder, std::make_shared<SmallTokenizerLoader>(tokenizer));
    *loaded = container;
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

// What the breakdown found: the attention's milliseconds, a part of the time outside the matrix
// products, and the fastest decode rate of a kind of matrix too large for the caches.
struct Breakdown {
    double attentionMs = 0;
    double fastestLargeRate = 0;
    const char* fastestLarge = "";
};

// A kind of matrix whose weights over all written layers are more than a few times any cache
// here (32 MiB of last-level cache): its rate is a rate of streaming memory.
constexpr size_t kLargeBytes = size_t(128) << 20;

// Per-matrix times for one token of decode (batch 1) and of a prefill of `prefillBatch`, and
// one decoded token's attention over 128 cached positions; milliseconds per token at 36 layers.
Breakdown printBreakdown(const DecoderModel& model, int prefillBatch, RowParallel& pool) {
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
    Breakdown found;
    const auto consider = [&](const char* name, double rate, size_t bytes) {
        if (bytes >= kLargeBytes && rate > found.fastestLargeRate) {
            found.fastestLargeRate = rate;
            found.fastestLarge = name;
        }
    };
    for (const auto& [name, pick] : kinds) {
        std::vector<const QuantizedMatrix*> matrices;
        for (const DecoderModel::Layer& l : model.layers()) matrices.push_back(&pick(l));
        const MatrixTiming decode = timeMatrices(matrices, 1, kRealLayers, pool);
        const MatrixTiming prefill = timeMatrices(matrices, prefillBatch, kRealLayers, pool);
        decodeTotal += decode.msPerToken;
        prefillTotal += prefill.msPerToken;
        consider(name, decode.bytesPerSecond, matrixBytes(*matrices.front()) * matrices.size());
        std::printf("  %-7s decode %6.2f ms (%5.1f GB/s)  prefill %6.2f ms\n", name, decode.msPerToken,
                    decode.bytesPerSecond / 1e9, prefill.msPerToken);
    }
    const MatrixTiming head = timeMatrices({&model.outputProjection()}, 1, 1, pool);
    consider("lm head", head.bytesPerSecond, matrixBytes(model.outputProjection()));
    // One decoded token's attention over a cache of the bench's 128 positions.
    const DecoderConfig& c = model.config();
    const int written = int(model.layers().size());
    KeyValueCache cache(written, c.keyValueHeads, c.headDim, std::nullopt);
    const int entries = 128;
    std::vector<float> kv(size_t(entries) * c.keyValueHeads * c.headDim);
    for (size_t i = 0; i < kv.size(); ++i) kv[i] = float(int(i % 17) - 8) * 0.05f;
    cache.add(0, entries);
    for (int l = 0; l < written; ++l) cache.append(l, kv.data(), kv.data(), entries);
    std::vector<float> query(size_t(c.attentionHeads) * c.headDim, 0.03f), attended(query.size());
    QElapsedTimer timer;
    timer.start();
    const int rounds = 50;
    for (int round = 0; round < rounds; ++round)
        for (int l = 0; l < written; ++l)
            cache.attend(l, query.data(), c.attentionHeads, 1, entries - 1, attended.data(), pool);
    const double attentionMs = double(timer.nsecsElapsed()) / 1e6 / (rounds * written) * kRealLayers;
    std::printf("  %-7s decode %6.2f ms over %d positions\n", "attention", attentionMs, entries);
    std::printf("  %-7s decode %6.2f ms (%5.1f GB/s)  prefill: once per prompt\n", "lm head", head.msPerToken,
                head.bytesPerSecond / 1e9);
    std::printf("  the matrix products together: decode %.1f ms, prefill %.1f ms per token\n",
                decodeTotal + head.msPerToken, prefillTotal);
    found.attentionMs = attentionMs;
    return found;
}

// The main thread's longest gaps between two ticks of a 1 ms timer: while a first request
// runs, and while the model it loaded is unloaded, until the unload has given it all back.
struct Stalls {
    double requestMs;
    double unloadMs;
};
Stalls mainThreadStalls(const QString& folder, RowParallel& pool) {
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
    std::shared_ptr<LocalModelContainer> loaded;
    last = clock.nsecsElapsed();
    {
        QCoro::Task<> running = firstRequest(runtime, folder, &loaded, &done);
        while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    longest = std::max(longest, clock.nsecsElapsed() - last);
    const double requestMs = double(longest) / 1e6;
    // The unload as the program makes it: the runtime's release, then the allocator's cache.
    std::weak_ptr<LocalModelContainer> watch = loaded;
    longest = 0;
    last = clock.nsecsElapsed();
    runtime.release(std::move(loaded));
    runtime.clearCache();
    while (!watch.expired() || QThreadPool::globalInstance()->activeThreadCount() > 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    longest = std::max(longest, clock.nsecsElapsed() - last);
    return {requestMs, double(longest) / 1e6};
}

double standardDeviation(const std::vector<float>& values) {
    double mean = 0, squares = 0;
    for (float v : values) mean += v;
    mean /= double(values.size());
    for (float v : values) squares += (v - mean) * (v - mean);
    return std::sqrt(squares / double(values.size()));
}

// The tests take a token as decided where the reference's two best are more than 0.5 apart,
// with logits spread as the test models spread theirs (a standard deviation of about 5). This
// model's random weights at full width spread them about six times wider, so the margin is
// taken in proportion: a tenth of the logits' standard deviation.
constexpr float kDecidingSpread = 0.1f;

// The tokens the bench timed against those of the exact path (the inputs within float rounding,
// which the tests hold to the numpy reference) fed the same tokens: equal wherever the exact
// path's two best tokens are decidedly apart, and no logit NaN. Prints what it found and gives
// false on a wrong token or a NaN.
bool timedTokensAreTheReferences(std::shared_ptr<const DecoderModel> model, const std::vector<int>& prompt,
                                 const std::vector<int>& timed, bool timedFinite, RowParallel& pool) {
    const QuantizedKernels::InputPrecision inputs = QuantizedKernels::inputPrecision();
    QuantizedKernels::setInputPrecision(QuantizedKernels::InputPrecision::Exact);
    DecoderSession exact(std::move(model), std::nullopt, pool);
    exact.reserve(int(prompt.size() + timed.size()));
    std::vector<float> logits;
    exact.forward(prompt.data(), 1, logits);
    exact.forward(prompt.data() + 1, int(prompt.size()) - 1, logits);
    int decided = 0, wrong = 0;
    bool finite = timedFinite;
    for (size_t i = 0; i < timed.size(); ++i) {
        for (float l : logits) finite = finite && std::isfinite(l);
        float first = -INFINITY, second = -INFINITY;
        for (float l : logits) {
            second = std::max(second, std::min(first, l));
            first = std::max(first, l);
        }
        if (first - second > kDecidingSpread * float(standardDeviation(logits))) {
            ++decided;
            const int top = int(std::max_element(logits.begin(), logits.end()) - logits.begin());
            if (top != timed[i]) {
                if (wrong++ == 0) std::fprintf(stderr, "timed token %zu is %d, the exact path's %d\n", i, timed[i], top);
            }
        }
        if (i + 1 < timed.size()) exact.forward(&timed[i], 1, logits);
    }
    QuantizedKernels::setInputPrecision(inputs);
    std::printf("timed tokens against the exact path fed the same tokens: %d of %zu decided by a margin over a tenth "
                "of the logits' spread, "
                "%d differ; %s\n",
                decided, timed.size(), wrong, finite ? "no NaN or infinity" : "a NaN or an infinity in the logits");
    return finite && wrong == 0;
}

// The matrix products of one decoded token alone, as the decoder makes them, in its order: the
// time a token would take if nothing ran between them.
class MatrixOnlyToken {
public:
    explicit MatrixOnlyToken(const DecoderModel& model) : m_model(model) {
        const DecoderConfig& c = model.config();
        m_hidden.assign(size_t(c.hiddenSize), 0.01f);
        m_query.resize(size_t(c.attentionHeads) * c.headDim);
        m_key.resize(size_t(c.keyValueHeads) * c.headDim);
        m_value.resize(m_key.size());
        m_attention.assign(m_query.size(), 0.02f);
        m_gate.resize(size_t(c.intermediateSize));
        m_up.resize(m_gate.size());
        m_down.assign(m_gate.size(), 0.03f);
        m_projected.resize(m_hidden.size());
        m_logits.resize(size_t(c.vocabularySize));
    }
    void run(RowParallel& pool) {
        for (const DecoderModel::Layer& layer : m_model.layers()) {
            multiplyAll({&layer.query, &layer.key, &layer.value}, m_hidden.data(), 1,
                        {m_query.data(), m_key.data(), m_value.data()}, pool);
            layer.output.multiply(m_attention.data(), 1, m_projected.data(), pool);
            multiplyAll({&layer.gate, &layer.up}, m_hidden.data(), 1, {m_gate.data(), m_up.data()}, pool);
            layer.down.multiply(m_down.data(), 1, m_projected.data(), pool);
        }
        m_model.outputProjection().multiply(m_hidden.data(), 1, m_logits.data(), pool);
    }

private:
    const DecoderModel& m_model;
    std::vector<float> m_hidden, m_query, m_key, m_value, m_attention, m_gate, m_up, m_down, m_projected, m_logits;
};

// Runs of decoded tokens in a row, after a prefill. Each token is followed at once by one
// token's matrix products alone, so that the time outside them is the difference of two figures
// taken in the same moment of the machine; the median of those differences is untouched by a
// few tokens that another program slowed.
struct DecodeRuns {
    std::vector<double> secondsPerToken;  // one a run
    std::vector<double> serialPerToken;   // one a token
    long allocations = 0;
    std::vector<int> tokens;              // each token decoded, to be checked afterwards
    bool finite = true;                   // no NaN or infinity in any logits the tokens came from
};

DecodeRuns runDecodes(const DecoderModel& model, DecoderSession& session, std::vector<float>& logits, int runs,
                      int tokensPerRun, RowParallel& pool) {
    DecodeRuns out;
    out.tokens.reserve(size_t(runs * tokensPerRun));
    MatrixOnlyToken matricesAlone(model);
    for (int run = 0; run < runs; ++run) {
        double decodeSeconds = 0;
        for (int i = 0; i < tokensPerRun; ++i) {
            for (float l : logits) out.finite = out.finite && std::isfinite(l);
            const int token = int(std::max_element(logits.begin(), logits.end()) - logits.begin());
            out.tokens.push_back(token);
            const long allocationsBefore = g_allocations.load();
            QElapsedTimer timer;
            timer.start();
            session.forward(&token, 1, logits);
            const double tokenSeconds = double(timer.nsecsElapsed()) / 1e9;
            out.allocations += g_allocations.load() - allocationsBefore;
            timer.restart();
            matricesAlone.run(pool);
            out.serialPerToken.push_back(tokenSeconds - double(timer.nsecsElapsed()) / 1e9);
            decodeSeconds += tokenSeconds;
        }
        out.secondsPerToken.push_back(decodeSeconds / tokensPerRun);
    }
    return out;
}

// How many of the 36 layers to write and time: all of them unless QUILLORY_DECODE_LAYERS says
// fewer (a machine short of time or memory); the figures are then scaled to 36.
int layersToWrite() {
    const int asked = qEnvironmentVariableIntValue("QUILLORY_DECODE_LAYERS");
    return asked > 0 ? std::min(asked, kRealLayers) : BenchMode::pick(kRealLayers, 1);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double spreadPercent(const std::vector<double>& values) {
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    return 100.0 * (*high - *low) / *low;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const int writtenLayers = layersToWrite();
    {
        SyntheticModel spec;
        spec.hiddenSize = 2560;
        spec.intermediateSize = 9728;
        spec.attentionHeads = 32;
        spec.keyValueHeads = 8;
        spec.headDim = 128;
        spec.layers = writtenLayers;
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
    // "exact" after that multiplies exact inputs (three bytes, or floats in the 256-bit prefill),
    // as before one byte, to pair the two.
    if (argc > 3 && std::strcmp(argv[3], "exact") == 0)
        QuantizedKernels::setInputPrecision(QuantizedKernels::InputPrecision::Exact);
    // First, before anything has touched the model's files in this process.
    const Stalls stalls = mainThreadStalls(dir.path(), pool);
    malloc_trim(0);
    const double copyRate = copyBandwidth(pool);
    malloc_trim(0);
    const std::optional<double> measuredRead = readBandwidth(pool);
    if (!measuredRead) return 1;
    const double readRate = *measuredRead;
    malloc_trim(0);

    const double before = residentMiB();
    std::shared_ptr<const DecoderModel> model = DecoderModel::load(dir.path());
    const double fileMiB = double(model->fileBytes()) / (1024.0 * 1024.0);

    std::vector<int> prompt(128);
    for (size_t i = 0; i < prompt.size(); ++i) prompt[i] = int(i * 977 % 151000);
    // Three prefills of the same prompt, each in a conversation of its own.
    constexpr int kRuns = 3;
    std::vector<double> prefillRuns;
    std::vector<float> logits;
    double loaded = 0;
    std::unique_ptr<DecoderSession> session;
    for (int run = 0; run < kRuns; ++run) {
        session = std::make_unique<DecoderSession>(model, std::nullopt, pool);
        session->reserve(int(prompt.size()) + kRuns * BenchMode::pick(32, 2));
        // A first token touches every weight page, so the timings below do not include disk reads.
        session->forward(prompt.data(), 1, logits);
        if (run == 0) loaded = residentMiB();
        QElapsedTimer timer;
        timer.start();
        session->forward(prompt.data() + 1, 127, logits);
        prefillRuns.push_back(double(timer.nsecsElapsed()) / 1e9 / 127);
    }

    const int kRunTokens = BenchMode::pick(32, 2);
    const int decodeTokens = kRuns * kRunTokens;
    DecodeRuns decoded = runDecodes(*model, *session, logits, kRuns, kRunTokens, pool);
    const std::vector<double>& decodeRuns = decoded.secondsPerToken;
    std::vector<double>& serialPerToken = decoded.serialPerToken;
    const long decodeAllocations = decoded.allocations;
    const std::vector<int>& timedTokens = decoded.tokens;
    const bool timedFinite = decoded.finite;

    // The output projection alone, so the layers' share can be scaled to 36 when fewer were written.
    std::vector<float> x(2560, 0.01f), y(151936);
    QElapsedTimer timer;
    timer.restart();
    for (int i = 0; i < kRunTokens; ++i) model->outputProjection().multiply(x.data(), 1, y.data(), pool);
    const double outputPart = double(timer.nsecsElapsed()) / 1e9 / kRunTokens;
    const double scale = double(kRealLayers) / writtenLayers;
    auto decodeScaled = [&](double written) { return outputPart + std::max(0.0, written - outputPart) * scale; };
    auto prefillScaled = [&](double written) { return outputPart / 127 + (written - outputPart / 127) * scale; };
    std::vector<double> decodeRates, prefillRates;
    for (int run = 0; run < kRuns; ++run) {
        decodeRates.push_back(1.0 / decodeScaled(decodeRuns[size_t(run)]));
        prefillRates.push_back(1.0 / prefillScaled(prefillRuns[size_t(run)]));
    }
    // The figures set against aims are the medians of the runs.
    const double decodeReal = 1.0 / median(decodeRates);
    const double prefillReal = 1.0 / median(prefillRates);
    // Outside the products the output projection is in neither figure, so it scales as the layers.
    std::sort(serialPerToken.begin(), serialPerToken.end());
    auto serialAt = [&](double quantile) {
        return serialPerToken[size_t(quantile * double(serialPerToken.size() - 1))] * scale * 1e3;
    };

    const double bytesPerToken =
        double(layerBytes(model->layers().front())) * kRealLayers + double(matrixBytes(model->outputProjection()));

    const QuantizedKernels::Kernel kernel = QuantizedKernels::kernelFor(model->outputProjection());
    std::printf("threads: %d%s; kernels: %s\n", pool.threads(),
                argc > 1 ? " (as given)" : " (one per physical core this process may use)",
                kernel == QuantizedKernels::Kernel::Avx512 ? "512-bit"
                : kernel == QuantizedKernels::Kernel::Avx2 ? "256-bit"
                                                           : "portable");
    const Breakdown breakdown = printBreakdown(*model, 127, pool);
    std::printf("  of the serial time, attention over 128 positions: %.1f ms\n", breakdown.attentionMs);
    // The bound is the faster of the probe and the fastest large matrix: a matrix seen streaming
    // faster than the probe shows the probe fell short of what the memory gives.
    const bool matrixBound = breakdown.fastestLargeRate > readRate;
    const double boundRate = matrixBound ? breakdown.fastestLargeRate : readRate;
    const double bound = boundRate / bytesPerToken;
    std::printf("read bandwidth of the pool: %.1f GB/s on pages mapped as the weights are; fastest large matrix (%s): "
                "%.1f GB/s; the bound: %.1f GB/s, %s; copy rate: %.1f GB/s (for reference); "
                "weights read per token (36 layers): %.0f MB\n",
                readRate / 1e9, breakdown.fastestLarge, breakdown.fastestLargeRate / 1e9, boundRate / 1e9,
                matrixBound ? "the matrix's rate" : "the read probe's", copyRate / 1e9, bytesPerToken / 1e6);
    const char* measured = writtenLayers == kRealLayers ? "all 36 layers measured" : "scaled to 36 layers";
    std::printf("decode: %.2f tokens/s (%.1f ms per token; %s; median of %d runs of %d tokens: %.2f, %.2f, %.2f, "
                "spread %.0f %%)\n",
                1.0 / decodeReal, decodeReal * 1e3, measured, kRuns, kRunTokens, decodeRates[0], decodeRates[1],
                decodeRates[2], spreadPercent(decodeRates));
    std::printf("memory-bandwidth bound: %.2f tokens/s at %s; decode reaches %.0f %% of it (aim: 62 %% with 6 threads on 6 cores); "
                "at the copy rate the bound would be %.2f tokens/s\n",
                bound, matrixBound ? "the fastest large matrix's rate" : "the read bandwidth", 100.0 / decodeReal / bound,
                copyRate / bytesPerToken);
    std::printf("prefill: %.2f tokens/s (%s; median of %d runs of 127 tokens: %.2f, %.2f, %.2f, spread %.0f %%), "
                "%.1fx the decode rate per token (aim: 3.5x)\n",
                1.0 / prefillReal, measured, kRuns, prefillRates[0], prefillRates[1], prefillRates[2],
                spreadPercent(prefillRates), decodeReal / prefillReal);
    std::printf("resident memory with the model loaded: %.0f MiB (%.0f MiB before loading); weight files: %.0f MiB; "
                "%.2fx the files (aim: 1.15x)\n",
                loaded, before, fileMiB, loaded / fileMiB);
    std::printf("allocations while decoding %d tokens: %ld\n", decodeTokens, decodeAllocations);
    const double low = serialAt(0.25), high = serialAt(0.75);
    if (low < 0 && high > 0)
        std::printf("serial time per decoded token (outside the matrix products): not measurable (spread too large: "
                    "quartiles %.1f and %.1f ms over %d tokens)\n",
                    low, high, decodeTokens);
    else
        std::printf("serial time per decoded token (outside the matrix products: norms, rotations, activation, attention, "
                    "hand-offs): %.1f ms (median of %d tokens; quartiles %.1f and %.1f ms)\n",
                    serialAt(0.5), decodeTokens, low, high);
    std::printf("first request: the main thread's longest stall was %.1f ms; unloading the model: %.1f ms "
                "(aim: under 16 ms each)\n",
                stalls.requestMs, stalls.unloadMs);
    std::printf("inputs of the products: %s\n",
                QuantizedKernels::inputPrecision() == QuantizedKernels::InputPrecision::OneByte
                    ? "one signed byte per value"
                    : "exact (three bytes per value, floats in the 256-bit prefill)");
    if (!timedTokensAreTheReferences(model, prompt, timedTokens, timedFinite, pool)) return 1;
    return 0;
}
