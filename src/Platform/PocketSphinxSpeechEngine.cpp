#include "Platform/PocketSphinxSpeechEngine.h"

#include "Platform/AppPaths.h"
#include "Base/Clock.h"
#include "Platform/Logger.h"
#include "Platform/SharedLibrary.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QRegularExpression>
#include <QThread>
#include <QThreadPool>

#include <qcoro/qcorofuture.h>

#include <utility>

#include <pocketsphinx.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <thread>

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const Logger& log() {
    static const Logger logger(QStringLiteral("dictation"));
    return logger;
}

// The C interface of PocketSphinx (with the configuration functions of its sphinxbase), as its
// header declares it. The library is opened when a dictation or its warm-up first needs it, not
// at start (see SharedLibrary); the table is filled once and never changes after, and the library
// stays loaded, so the functions serve every thread for the life of the process.
struct PocketSphinx {
    decltype(&::ps_free) ps_free = nullptr;
    decltype(&::cmd_ln_free_r) cmd_ln_free_r = nullptr;
    decltype(&::ps_get_hyp) ps_get_hyp = nullptr;
    decltype(&::ps_seg_iter) ps_seg_iter = nullptr;
    decltype(&::ps_seg_next) ps_seg_next = nullptr;
    decltype(&::ps_seg_frames) ps_seg_frames = nullptr;
    decltype(&::ps_seg_word) ps_seg_word = nullptr;
    decltype(&::ps_start_utt) ps_start_utt = nullptr;
    decltype(&::ps_end_utt) ps_end_utt = nullptr;
    decltype(&::ps_process_raw) ps_process_raw = nullptr;
    decltype(&::ps_get_in_speech) ps_get_in_speech = nullptr;
    decltype(&::cmd_ln_init) cmd_ln_init = nullptr;
    decltype(&::ps_args) ps_args = nullptr;
    decltype(&::ps_init) ps_init = nullptr;
    // Why the library could not be had; empty when every function was found.
    QString problem;

    PocketSphinx() {
        SharedLibrary file(QStringLiteral("pocketsphinx"), 3);
        const bool found = file.bind(ps_free, "ps_free") &&
                           file.bind(cmd_ln_free_r, "cmd_ln_free_r") &&
                           file.bind(ps_get_hyp, "ps_get_hyp") &&
                           file.bind(ps_seg_iter, "ps_seg_iter") &&
                           file.bind(ps_seg_next, "ps_seg_next") &&
                           file.bind(ps_seg_frames, "ps_seg_frames") &&
                           file.bind(ps_seg_word, "ps_seg_word") &&
                           file.bind(ps_start_utt, "ps_start_utt") &&
                           file.bind(ps_end_utt, "ps_end_utt") &&
                           file.bind(ps_process_raw, "ps_process_raw") &&
                           file.bind(ps_get_in_speech, "ps_get_in_speech") &&
                           file.bind(cmd_ln_init, "cmd_ln_init") &&
                           file.bind(ps_args, "ps_args") &&
                           file.bind(ps_init, "ps_init");
        if (!found) problem = QStringLiteral("PocketSphinx could not be loaded (install the package libpocketsphinx3): ") + file.problem();
    }
    bool loaded() const { return problem.isEmpty(); }
};

const PocketSphinx& sphinx() {
    static const PocketSphinx functions;
    return functions;
}

const QString kSystemLocale = QStringLiteral("en-US");
// PocketSphinx works in frames of 10 ms: 160 samples at 16 kHz.
constexpr qint64 kSamplesPerFrame = 160;
constexpr double kFramesPerSecond = 100.0;
// Interim results are asked for at most this often (in samples of audio decoded).
constexpr qint64 kPartialEverySamples = 4800;

bool isLocaleName(const QString& name) {
    static const QRegularExpression re(QStringLiteral("^[a-z]{2,3}(-[A-Za-z0-9]{2,8})+$"));
    return re.match(name).hasMatch();
}

// "word(2)" is the second pronunciation of "word"; "<s>", "<sil>", "[NOISE]" are not words.
QString spokenWord(const char* raw) {
    QString w = QString::fromUtf8(raw);
    if (w.isEmpty() || w.startsWith(u'<') || w.startsWith(u'[')) return {};
    const qsizetype paren = w.indexOf(u'(');
    if (paren > 0 && w.endsWith(u')')) w.truncate(paren);
    return w;
}
}  // namespace

struct PocketSphinxSpeechEngine::Decoder {
    cmd_ln_t* config = nullptr;
    ps_decoder_t* decoder = nullptr;
    ~Decoder() {
        if (decoder) sphinx().ps_free(decoder);
        if (config) sphinx().cmd_ln_free_r(config);
    }
};

namespace {

// One analysis: audio goes into a queue that a worker thread decodes; results are posted to
// the main thread through a receiver object living there.
class PocketSphinxAnalyzer final : public SpeechAnalyzer {
public:
    PocketSphinxAnalyzer(PocketSphinxSpeechEngine& engine, SpeechTranscriber transcriber)
        : m_engine(engine), m_transcriber(std::move(transcriber)), m_receiver(std::make_unique<QObject>()) {}
    ~PocketSphinxAnalyzer() override { cancel(); }

    QCoro::Task<QString> setContext(const QStringList& words) override {
        if (words.isEmpty()) co_return QString();
        co_return QStringLiteral("PocketSphinx can’t be steered toward particular words");
    }

    // Returns as soon as the worker runs: a decoder not kept from an earlier dictation is built
    // there while the audio already queues up, so opening speech waits instead of being lost.
    QCoro::Task<QString> start(std::function<void(const SpeechResult&)> onResult) override {
        if (m_worker.joinable() || m_cancelled) co_return QStringLiteral("The analysis has already run");
        const QString error = co_await m_engine.checkModel(m_transcriber.locale);
        if (!error.isEmpty()) co_return error;
        const std::optional<PocketSphinxSpeechEngine::ModelFiles> files = m_engine.checkedFiles(m_transcriber.locale);
        if (!files) co_return m_engine.missingModelSentence(m_transcriber.locale);
        if (m_cancelled) co_return QStringLiteral("The analysis was cancelled");
        m_files = *files;
        m_folder = m_engine.folderFor(m_transcriber.locale);
        m_decoder = m_engine.takeDecoder(m_transcriber.locale);
        m_onResult = std::move(onResult);
        m_worker = std::thread([this] { run(); });
        co_return QString();
    }

    void push(const PcmBuffer& buffer) override {
        std::vector<int16_t> samples;
        if (buffer.format.sample == PcmFormat::Sample::int16) {
            samples = buffer.ints;
        } else {
            samples.reserve(buffer.floats.size());
            for (float f : buffer.floats) samples.push_back(PcmConverter::toInt16(f));
        }
        {
            std::lock_guard lock(m_queueMutex);
            if (m_ended || m_cancelled) return;
            m_queue.push_back(std::move(samples));
        }
        m_wake.notify_one();
    }

    QCoro::Task<> finalize() override {
        if (!m_worker.joinable()) co_return;
        auto promise = std::make_shared<QPromise<void>>();
        QFuture<void> done = promise->future();
        promise->start();
        {
            std::lock_guard lock(m_queueMutex);
            m_ended = true;
            m_finished = promise;
        }
        m_wake.notify_one();
        co_await done;
        join();
    }

    void cancel() override {
        {
            std::lock_guard lock(m_queueMutex);
            m_cancelled = true;
            m_queue.clear();
        }
        m_wake.notify_one();
        join();
        // A finalize still waiting ends too: the worker that would have ended it is gone.
        std::shared_ptr<QPromise<void>> waiting;
        {
            std::lock_guard lock(m_queueMutex);
            waiting = std::exchange(m_finished, nullptr);
        }
        if (waiting) waiting->finish();
    }

private:
    // Main thread: the decoder goes back to the engine, which keeps it for a while.
    void join() {
        if (m_worker.joinable()) m_worker.join();
        if (m_decoder) m_engine.keepDecoder(m_transcriber.locale, std::move(m_decoder));
    }

    void post(std::function<void()> f) {
        QMetaObject::invokeMethod(m_receiver.get(), std::move(f), Qt::QueuedConnection);
    }

    void postResult(SpeechResult r) {
        post([this, r = std::move(r)] {
            if (!m_cancelled && m_onResult) m_onResult(r);
        });
    }

    void postFailure(const char* step) {
        SpeechResult r;
        r.failure = QStringLiteral("PocketSphinx could not %1 the audio").arg(QLatin1String(step));
        postResult(std::move(r));
    }

    void postFinal(ps_decoder_t* ps) {
        const char* hyp = sphinx().ps_get_hyp(ps, nullptr);
        SpeechResult r;
        r.isFinal = true;
        r.start = double(m_uttBase / kSamplesPerFrame) / kFramesPerSecond;
        r.duration = double((m_total - m_uttBase) / kSamplesPerFrame) / kFramesPerSecond;
        // The decoder's frame numbers do not restart with each utterance: they are taken relative
        // to the utterance's first segment (its leading silence) and placed on this analysis' timeline.
        std::optional<int> firstFrame;
        for (ps_seg_t* seg = sphinx().ps_seg_iter(ps); seg; seg = sphinx().ps_seg_next(seg)) {
            int sf = 0, ef = 0;
            sphinx().ps_seg_frames(seg, &sf, &ef);
            if (!firstFrame) firstFrame = sf;
            const QString w = spokenWord(sphinx().ps_seg_word(seg));
            if (w.isEmpty()) continue;
            const double base = double(m_uttBase / kSamplesPerFrame);
            r.words.append({w, (base + sf - *firstFrame) / kFramesPerSecond,
                            double(std::max(0, ef - sf + 1)) / kFramesPerSecond});
        }
        QStringList parts;
        for (const auto& w : r.words) parts.append(w.text);
        r.text = parts.isEmpty() && hyp ? QString::fromUtf8(hyp).simplified() : parts.join(u' ');
        if (!r.text.isEmpty() || m_postedPartial) postResult(std::move(r));
        m_postedPartial = false;
        m_lastPartial.clear();
    }

    // Worker thread: builds the decoder when none was kept; the failure ends the analysis.
    bool ensureDecoder() {
        if (m_decoder) return true;
        QElapsedTimer timer;
        timer.start();
        m_decoder = PocketSphinxSpeechEngine::buildDecoder(m_files);
        if (!m_decoder) {
            SpeechResult r;
            r.failure = QStringLiteral("PocketSphinx couldn’t load the speech model in ") + m_folder;
            postResult(std::move(r));
            return false;
        }
        const QString line = QStringLiteral("Speech decoder built for %1 in %2 s")
                                 .arg(m_transcriber.locale, QString::number(timer.nsecsElapsed() / 1e9, 'f', 2));
        post([line] { log().info(line); });
        return true;
    }

    void run() {
        // After a decoder error the audio is only drained: the session is told once and ends.
        bool broken = !ensureDecoder();
        ps_decoder_t* ps = broken ? nullptr : m_decoder->decoder;
        if (!broken && sphinx().ps_start_utt(ps) < 0) {
            broken = true;
            postFailure("start decoding");
        }
        bool inUtterance = false;
        qint64 sincePartial = 0;
        for (;;) {
            std::vector<int16_t> chunk;
            bool ending = false;
            {
                std::unique_lock lock(m_queueMutex);
                m_wake.wait(lock, [this] { return m_cancelled || m_ended || !m_queue.empty(); });
                if (m_cancelled) break;
                if (!m_queue.empty()) {
                    chunk = std::move(m_queue.front());
                    m_queue.pop_front();
                } else {
                    ending = true;
                }
            }
            if (ending) {
                if (!broken) {
                    if (sphinx().ps_end_utt(ps) < 0) postFailure("finish decoding");
                    else postFinal(ps);
                }
                std::shared_ptr<QPromise<void>> finished;
                {
                    std::lock_guard lock(m_queueMutex);
                    finished = std::exchange(m_finished, nullptr);
                }
                post([finished] {
                    if (finished) finished->finish();
                });
                return;
            }
            if (chunk.empty() || broken) continue;
            if (sphinx().ps_process_raw(ps, chunk.data(), chunk.size(), FALSE, FALSE) < 0) {
                broken = true;
                postFailure("decode");
                continue;
            }
            m_total += qint64(chunk.size());
            sincePartial += qint64(chunk.size());
            const bool inSpeech = sphinx().ps_get_in_speech(ps);
            if (inSpeech && !inUtterance) inUtterance = true;
            if (inUtterance && inSpeech && sincePartial >= kPartialEverySamples) {
                sincePartial = 0;
                const char* hyp = sphinx().ps_get_hyp(ps, nullptr);
                const QString text = hyp ? QString::fromUtf8(hyp).simplified() : QString();
                if (!text.isEmpty() && text != m_lastPartial) {
                    m_lastPartial = text;
                    m_postedPartial = true;
                    SpeechResult r;
                    r.text = text;
                    r.start = double(m_uttBase / kSamplesPerFrame) / kFramesPerSecond;
                    r.duration = double((m_total - m_uttBase) / kSamplesPerFrame) / kFramesPerSecond;
                    postResult(std::move(r));
                }
            }
            if (!inSpeech && inUtterance) {
                if (sphinx().ps_end_utt(ps) < 0) {
                    broken = true;
                    postFailure("finish decoding");
                    continue;
                }
                postFinal(ps);
                if (sphinx().ps_start_utt(ps) < 0) {
                    broken = true;
                    postFailure("start decoding");
                    continue;
                }
                m_uttBase = m_total;
                inUtterance = false;
                sincePartial = 0;
            }
        }
        if (!broken) sphinx().ps_end_utt(ps);
    }

    PocketSphinxSpeechEngine& m_engine;
    SpeechTranscriber m_transcriber;
    std::unique_ptr<QObject> m_receiver;
    PocketSphinxSpeechEngine::ModelFiles m_files;
    QString m_folder;
    std::unique_ptr<PocketSphinxSpeechEngine::Decoder> m_decoder;  // the worker's while it runs
    std::function<void(const SpeechResult&)> m_onResult;
    std::thread m_worker;

    std::mutex m_queueMutex;
    std::condition_variable m_wake;
    std::deque<std::vector<int16_t>> m_queue;
    bool m_ended = false;
    std::atomic<bool> m_cancelled{false};
    std::shared_ptr<QPromise<void>> m_finished;

    // Worker thread only.
    qint64 m_total = 0;    // samples decoded
    qint64 m_uttBase = 0;  // samples before the current utterance
    QString m_lastPartial;
    bool m_postedPartial = false;
};

}  // namespace

PocketSphinxSpeechEngine::PocketSphinxSpeechEngine(QString systemFolder, QString modelsFolder, Clock& clock)
    : m_systemFolder(std::move(systemFolder)), m_modelsFolder(std::move(modelsFolder)), m_clock(clock) {}

PocketSphinxSpeechEngine::~PocketSphinxSpeechEngine() = default;

QString PocketSphinxSpeechEngine::defaultSystemFolder() { return QStringLiteral("/usr/share/pocketsphinx/model/en-us"); }

QString PocketSphinxSpeechEngine::defaultModelsFolder() {
    return AppPaths::applicationSupport() + QStringLiteral("/SpeechModels");
}

std::optional<PocketSphinxSpeechEngine::ModelFiles> PocketSphinxSpeechEngine::inspect(const QString& folder) {
    QDir dir(folder);
    if (!dir.exists()) return std::nullopt;
    ModelFiles files;
    for (const QFileInfo& info : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        if (QFileInfo(info.filePath() + QStringLiteral("/mdef")).isFile()) {
            files.acousticModel = info.filePath();
            break;
        }
    }
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files, QDir::Name)) {
        const QString name = info.fileName();
        if (files.languageModel.isEmpty() && !name.contains(QStringLiteral("-phone")) &&
            (name.endsWith(QStringLiteral(".lm.bin")) || name.endsWith(QStringLiteral(".lm")) ||
             name.endsWith(QStringLiteral(".DMP"))))
            files.languageModel = info.filePath();
        if (files.dictionary.isEmpty() && name.endsWith(QStringLiteral(".dict"))) files.dictionary = info.filePath();
    }
    if (files.acousticModel.isEmpty() || files.languageModel.isEmpty() || files.dictionary.isEmpty()) return std::nullopt;
    return files;
}

QString PocketSphinxSpeechEngine::folderFor(const QString& locale) const {
    const QString own = m_modelsFolder + u'/' + locale;
    if (locale == kSystemLocale && !inspect(own)) return m_systemFolder;
    return own;
}

QString PocketSphinxSpeechEngine::missingModelSentence(const QString& locale) const {
    if (locale == kSystemLocale)
        return QStringLiteral("This build can’t download speech models — install the Debian package pocketsphinx-en-us");
    return QStringLiteral("This build can’t download speech models — put a complete PocketSphinx model into ") +
           m_modelsFolder + u'/' + locale;
}

QStringList PocketSphinxSpeechEngine::supportedNow() const {
    QStringList locales{kSystemLocale};
    for (const QString& name : QDir(m_modelsFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        if (isLocaleName(name) && !locales.contains(name)) locales.append(name);
    return locales;
}

QStringList PocketSphinxSpeechEngine::installedNow() const {
    QStringList locales;
    for (const QString& locale : supportedNow())
        if (inspect(folderFor(locale))) locales.append(locale);
    return locales;
}

QCoro::Task<QStringList> PocketSphinxSpeechEngine::supportedLocales() { co_return supportedNow(); }

QCoro::Task<QStringList> PocketSphinxSpeechEngine::installedLocales() { co_return installedNow(); }

namespace {

// The decoder configuration over the model's files; null when they do not make one.
// The search is pruned harder than the library's defaults, which spend most of the decoding time
// on hypotheses that never win: at most 10000 active HMMs (not 30000) and 10 word exits a frame,
// narrower phone-transition, last-phone and word-exit beams, and a narrower, shorter second
// (flat-lexicon) pass. Measured on synthetic speech, with a fresh decoder and after it has adapted
// to the voice, this decodes in a little over half the time with no more word errors. Pruning further
// cost words there: a narrower main beam (-beam), 5000 HMMs a frame, fewer Gaussians (-topn),
// scoring every other frame (-ds 2) or dropping the second pass.
cmd_ln_t* decoderConfig(const PocketSphinxSpeechEngine::ModelFiles& f) {
    const QByteArray hmm = QFile::encodeName(f.acousticModel), lm = QFile::encodeName(f.languageModel),
                     dict = QFile::encodeName(f.dictionary);
    return sphinx().cmd_ln_init(nullptr, sphinx().ps_args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(),
                                "-dict", dict.constData(), "-logfn", "/dev/null", "-maxhmmpf", "10000", "-maxwpf", "10",
                                "-pbeam", "1e-40", "-lpbeam", "1e-30", "-wbeam", "1e-24", "-fwdflatbeam", "1e-56",
                                "-fwdflatwbeam", "1e-24", "-fwdflatsfwin", "15", nullptr);
}

// Opens the file, asks the kernel to read it into the page cache in the background and tells
// whether it could be read at all (a model file is never empty).
bool readAhead(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    const bool readable = ::fstat(fd, &st) == 0 && st.st_size > 0;
    if (readable) ::posix_fadvise(fd, 0, 0, POSIX_FADV_WILLNEED);
    ::close(fd);
    return readable;
}

// The model's files are readable and make a valid decoder configuration.
bool checkFiles(const PocketSphinxSpeechEngine::ModelFiles& f) {
    if (!sphinx().loaded()) return false;
    QStringList paths{f.languageModel, f.dictionary};
    for (const QFileInfo& info : QDir(f.acousticModel).entryInfoList(QDir::Files, QDir::Name)) paths.append(info.filePath());
    bool readable = QFileInfo(f.acousticModel + QStringLiteral("/mdef")).isFile();
    for (const QString& path : paths) readable = readAhead(path) && readable;
    if (!readable) return false;
    cmd_ln_t* config = decoderConfig(f);
    if (!config) return false;
    sphinx().cmd_ln_free_r(config);
    return true;
}

}  // namespace

std::unique_ptr<PocketSphinxSpeechEngine::Decoder> PocketSphinxSpeechEngine::buildDecoder(const ModelFiles& f) {
    if (!sphinx().loaded()) return nullptr;
    auto model = std::make_unique<Decoder>();
    model->config = decoderConfig(f);
    if (model->config) model->decoder = sphinx().ps_init(model->config);
    if (!model->decoder) return nullptr;
    return model;
}

std::optional<PocketSphinxSpeechEngine::ModelFiles> PocketSphinxSpeechEngine::checkedFiles(const QString& locale) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_checked.constFind(locale);
    if (it == m_checked.constEnd()) return std::nullopt;
    return *it;
}

QCoro::Task<QString> PocketSphinxSpeechEngine::checkModel(const QString& locale) {
    if (checkedFiles(locale)) co_return QString();
    const QString folder = folderFor(locale);
    const std::optional<ModelFiles> files = inspect(folder);
    if (!files) co_return missingModelSentence(locale);
    if (!sphinx().loaded()) {
        log().error(sphinx().problem);
        co_return sphinx().problem;
    }
    auto promise = std::make_shared<QPromise<bool>>();
    QFuture<bool> future = promise->future();
    promise->start();
    const ModelFiles f = *files;
    QThreadPool::globalInstance()->start([promise, f] {
        promise->addResult(checkFiles(f));
        promise->finish();
    });
    const bool usable = co_await future;
    if (!usable) co_return QStringLiteral("PocketSphinx couldn’t load the speech model in ") + folder;
    std::lock_guard lock(m_mutex);
    if (!m_checked.contains(locale)) m_checked.insert(locale, f);
    co_return QString();
}

bool PocketSphinxSpeechEngine::hasKeptDecoder(const QString& locale) const { return m_kept.count(locale) > 0; }

std::unique_ptr<PocketSphinxSpeechEngine::Decoder> PocketSphinxSpeechEngine::takeDecoder(const QString& locale) {
    m_releaseTimers.erase(locale);
    const auto it = m_kept.find(locale);
    if (it == m_kept.end()) return nullptr;
    std::unique_ptr<Decoder> decoder = std::move(it->second);
    m_kept.erase(it);
    return decoder;
}

void PocketSphinxSpeechEngine::keepDecoder(const QString& locale, std::unique_ptr<Decoder> decoder) {
    // Two analyses at once each had their own; one is enough to keep.
    if (m_kept.count(locale)) return;
    m_kept[locale] = std::move(decoder);
    m_releaseTimers[locale] = m_clock.schedule(kKeepDecoderSeconds, [this, locale] { releaseDecoder(locale); });
}

void PocketSphinxSpeechEngine::releaseDecoder(const QString& locale) {
    const auto it = m_kept.find(locale);
    if (it == m_kept.end()) return;
    m_kept.erase(it);
    // The decoder's many small blocks go back to the system, not only to the heap's free lists.
    ::malloc_trim(0);
    log().info(QStringLiteral("Speech decoder released for ") + locale);
    m_releaseTimers.erase(locale);  // the clock's timers may be dropped from their own callback
}

QCoro::Task<SpeechAssetRequest> PocketSphinxSpeechEngine::assetInstallationRequest(const SpeechTranscriber& transcriber) {
    const QString locale = transcriber.locale;
    if (!installedNow().contains(locale)) co_return SpeechAssetRequest{missingModelSentence(locale), nullptr};
    const QString error = co_await checkModel(locale);
    co_return SpeechAssetRequest{error, nullptr};
}

QCoro::Task<std::optional<PcmFormat>> PocketSphinxSpeechEngine::bestAudioFormat(const SpeechTranscriber& transcriber) {
    if (!supportedNow().contains(transcriber.locale)) co_return std::nullopt;
    co_return analyzerFormat();
}

std::unique_ptr<SpeechAnalyzer> PocketSphinxSpeechEngine::makeAnalyzer(const SpeechTranscriber& transcriber) {
    return std::make_unique<PocketSphinxAnalyzer>(*this, transcriber);
}
