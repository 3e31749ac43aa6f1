#include "Clipboard/ClipEmbeddingIndex.h"

#include "Platform/AppPaths.h"
#include "Base/AtomicFile.h"
#include "Base/JsonUtil.h"
#include "Platform/Logger.h"
#include "Base/PoolTask.h"
#include "Base/TextUtil.h"

#include <QFileInfo>
#include <QtEndian>

#include <array>
#include <atomic>
#include <cstring>

namespace {

using DecodedFile = ClipEmbeddingIndex::DecodedFile;

// The file as this program writes it, read in one pass without building a tree. Nothing when
// it holds anything else (other members or types, escapes other than \/ \\ \"): the full
// parser then reads it, with the same outcome for a file of the usual shape.
class FileScanner {
public:
    explicit FileScanner(const QByteArray& bytes) : m_p(bytes.constData()), m_end(bytes.constData() + bytes.size()) {}

    std::optional<DecodedFile> scan() {
        if (!take('{')) return std::nullopt;
        std::optional<QString> model;
        std::optional<ClipEmbeddingIndex::VectorStore> vectors;
        do {
            QByteArrayView key;
            if (!string(key) || !take(':')) return std::nullopt;
            if (key == "model" && !model) {
                QByteArrayView value;
                if (!string(value)) return std::nullopt;
                model = QString::fromUtf8(value);
            } else if (key == "vectors" && !vectors) {
                vectors = members();
                if (!vectors) return std::nullopt;
            } else {
                return std::nullopt;
            }
        } while (take(','));
        if (!take('}')) return std::nullopt;
        skipSpace();
        if (m_p != m_end || !model || !vectors) return std::nullopt;
        return DecodedFile{*model, std::move(*vectors)};
    }

private:
    std::optional<ClipEmbeddingIndex::VectorStore> members() {
        if (!take('{')) return std::nullopt;
        ClipEmbeddingIndex::VectorStore out;
        if (take('}')) return out;
        do {
            QByteArrayView key, value;
            if (!string(key)) return std::nullopt;
            const QString hash = QString::fromUtf8(key);
            if (!take(':') || !string(value)) return std::nullopt;
            if (!canonicalBase64(value, m_decoded)) {
                auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromRawData(value.data(), value.size()),
                                                              QByteArray::AbortOnBase64DecodingErrors);
                if (!decoded) return std::nullopt;
                m_decoded = std::move(*decoded);
            }
            // A repeated key takes its last value, as the full parser does.
            if (std::optional<ClipVector> vector = ClipEmbeddingIndex::floats(m_decoded))
                out.insert(hash, std::move(*vector));
            else
                out.remove(hash);
        } while (take(','));
        if (!take('}')) return std::nullopt;
        return out;
    }
    // Base64 as this program writes it (whole groups of four, at most two "=" at the end),
    // decoded by table; anything else is left to Qt's decoder, which gives the same bytes.
    static bool canonicalBase64(QByteArrayView text, QByteArray& out) {
        static const std::array<qint8, 256> table = [] {
            std::array<qint8, 256> t{};
            t.fill(-1);
            const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
            for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = qint8(i);
            return t;
        }();
        const qsizetype size = text.size();
        if (size == 0 || size % 4 != 0) return false;
        const auto* in = reinterpret_cast<const unsigned char*>(text.data());
        const int padding = in[size - 1] != '=' ? 0 : in[size - 2] != '=' ? 1 : 2;
        out.resize(size / 4 * 3 - padding);
        char* o = out.data();
        const qsizetype whole = padding ? size - 4 : size;
        for (qsizetype i = 0; i < whole; i += 4) {
            const int a = table[in[i]], b = table[in[i + 1]], c = table[in[i + 2]], d = table[in[i + 3]];
            if ((a | b | c | d) < 0) return false;
            const quint32 bits = quint32(a) << 18 | quint32(b) << 12 | quint32(c) << 6 | quint32(d);
            *o++ = char(bits >> 16);
            *o++ = char(bits >> 8);
            *o++ = char(bits);
        }
        if (padding) {
            const int a = table[in[whole]], b = table[in[whole + 1]];
            const int c = padding == 1 ? table[in[whole + 2]] : 0;
            if ((a | b | c) < 0) return false;
            const quint32 bits = quint32(a) << 18 | quint32(b) << 12 | quint32(c) << 6;
            *o++ = char(bits >> 16);
            if (padding == 1) *o++ = char(bits >> 8);
        }
        return true;
    }
    void skipSpace() {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t')) ++m_p;
    }
    bool take(char c) {
        skipSpace();
        if (m_p >= m_end || *m_p != c) return false;
        ++m_p;
        return true;
    }
    // A string's text; one with escapes is unescaped into a buffer the view then points at.
    // Control characters and non-ASCII bytes are left to the full parser, which checks them.
    bool string(QByteArrayView& out) {
        if (!take('"')) return false;
        const char* quote = static_cast<const char*>(std::memchr(m_p, '"', size_t(m_end - m_p)));
        if (!quote) return false;
        for (const char* c = m_p; c < quote; ++c)
            if (static_cast<unsigned char>(*c) < 0x20 || static_cast<unsigned char>(*c) >= 0x80) return false;
        if (!std::memchr(m_p, '\\', size_t(quote - m_p))) {
            out = QByteArrayView(m_p, quote - m_p);
            m_p = quote + 1;
            return true;
        }
        m_buffer.clear();
        while (m_p < m_end && *m_p != '"') {
            if (*m_p == '\\') {
                if (m_p + 1 >= m_end || (m_p[1] != '/' && m_p[1] != '\\' && m_p[1] != '"')) return false;
                m_buffer.append(m_p[1]);
                m_p += 2;
            } else {
                if (static_cast<unsigned char>(*m_p) < 0x20 || static_cast<unsigned char>(*m_p) >= 0x80) return false;
                m_buffer.append(*m_p++);
            }
        }
        if (m_p >= m_end) return false;
        ++m_p;
        out = QByteArrayView(m_buffer);
        return true;
    }

    const char* m_p;
    const char* m_end;
    QByteArray m_buffer;
    QByteArray m_decoded;
};

// Any JSON text, through the full parser: the file's model and vectors, or nothing when it is
// not of that form.
std::optional<DecodedFile> parseFile(const QByteArray& bytes) {
    const nlohmann::json doc = JsonUtil::parse(bytes);
    if (!doc.is_object() || !doc.contains("model") || !doc["model"].is_string() || !doc.contains("vectors") ||
        !doc["vectors"].is_object())
        return std::nullopt;
    DecodedFile file;
    file.vectors.reserve(qsizetype(doc["vectors"].size()));
    for (auto it = doc["vectors"].begin(); it != doc["vectors"].end(); ++it) {
        if (!it.value().is_string()) return std::nullopt;
        const std::string& text = it.value().get_ref<const std::string&>();
        auto result = QByteArray::fromBase64Encoding(QByteArray::fromRawData(text.data(), qsizetype(text.size())),
                                                     QByteArray::AbortOnBase64DecodingErrors);
        if (!result) return std::nullopt;
        if (std::optional<ClipVector> vector = ClipEmbeddingIndex::floats(*result))
            file.vectors.insert(QString::fromStdString(it.key()), std::move(*vector));
    }
    file.model = QString::fromStdString(doc["model"].get<std::string>());
    return file;
}

}  // namespace

std::optional<ClipEmbeddingIndex::DecodedFile> ClipEmbeddingIndex::decodeFile(const QByteArray& bytes) {
    if (auto scanned = FileScanner(bytes).scan()) return scanned;
    return parseFile(bytes);
}

// Everything here is touched only by jobs on the index's queue.
struct ClipEmbeddingIndex::State {
    QString filePath;
    QString modelID;
    Logger logger{QStringLiteral("embeddings")};
    VectorStore vectors;
    bool loaded = false;
    int persistGeneration = 0;
    std::atomic<int> completedWrites{0};

    // Returns the generation of a write to schedule, or 0.
    int ensureLoaded() {
        if (loaded) return 0;
        loaded = true;
        const QString note = AtomicFile::leftoversNote(QFileInfo(filePath).fileName(), AtomicFile::removeLeftovers(filePath));
        if (!note.isEmpty()) logger.info(note);
        bool readable = false;
        const QByteArray bytes = AtomicFile::read(filePath, &readable);
        if (!readable) return 0;
        std::optional<DecodedFile> file = decodeFile(bytes);
        if (!file) return 0;
        const QString model = file->model;
        VectorStore decoded = std::move(file->vectors);
        if (model == modelID) {
            vectors = std::move(decoded);
            return 0;
        }
        logger.info(QStringLiteral("Discarding embeddings for old model %1").arg(model));
        return ++persistGeneration;
    }

    void persistNow() {
        const QString folder = QFileInfo(filePath).absolutePath();
        QString failure;
        if (!AppFolders::ensureFolder(folder)) failure = QStringLiteral("cannot create the folder %1").arg(folder);
        else failure = AtomicFile::write(filePath, encodeFile(modelID, vectors));
        if (!failure.isEmpty()) logger.error(QStringLiteral("Failed to save embeddings: %1").arg(failure));
        ++completedWrites;
    }
};

ClipEmbeddingIndex::ClipEmbeddingIndex(QString filePath, QString modelID, Clock& clock)
    : m_state(std::make_shared<State>()), m_clock(clock), m_queue(std::make_unique<QThreadPool>()) {
    m_state->filePath = std::move(filePath);
    m_state->modelID = std::move(modelID);
    m_queue->setMaxThreadCount(1);
    m_queue->setExpiryTimeout(-1);
}

ClipEmbeddingIndex::~ClipEmbeddingIndex() {
    *m_alive = false;
    m_persistTimer.reset();
    m_queue->waitForDone();
}

const QString& ClipEmbeddingIndex::filePath() const { return m_state->filePath; }
const QString& ClipEmbeddingIndex::modelID() const { return m_state->modelID; }
int ClipEmbeddingIndex::completedWrites() const { return m_state->completedWrites.load(); }

QCoro::Task<ClipEmbeddingIndex::VectorStore> ClipEmbeddingIndex::snapshot() {
    struct Result {
        VectorStore vectors;
        int generation = 0;
    };
    auto job = [state = m_state] {
        const int generation = state->ensureLoaded();
        return Result{state->vectors, generation};
    };
    const std::shared_ptr<bool> alive = m_alive;
    auto running = onPool(std::move(job), m_queue.get());
    Result result = co_await running;
    if (*alive && result.generation) schedulePersist(result.generation);
    co_return std::move(result.vectors);
}

QCoro::Task<> ClipEmbeddingIndex::setVector(ClipVector vector, QString hash) {
    auto job = [state = m_state, vector = std::move(vector), hash = std::move(hash)]() mutable {
        state->ensureLoaded();
        state->vectors.insert(hash, std::move(vector));
        return ++state->persistGeneration;
    };
    const std::shared_ptr<bool> alive = m_alive;
    auto running = onPool(std::move(job), m_queue.get());
    const int generation = co_await running;
    if (*alive) schedulePersist(generation);
}

QCoro::Task<> ClipEmbeddingIndex::prune(QSet<QString> keeping) {
    auto job = [state = m_state, keeping = std::move(keeping)] {
        const int loadGeneration = state->ensureLoaded();
        bool removed = false;
        for (auto it = state->vectors.begin(); it != state->vectors.end();) {
            if (keeping.contains(it.key())) {
                ++it;
            } else {
                it = state->vectors.erase(it);
                removed = true;
            }
        }
        return removed ? ++state->persistGeneration : loadGeneration;
    };
    const std::shared_ptr<bool> alive = m_alive;
    auto running = onPool(std::move(job), m_queue.get());
    const int generation = co_await running;
    if (*alive && generation) schedulePersist(generation);
}

void ClipEmbeddingIndex::schedulePersist(int generation) {
    // A later change replaces this timer, so a burst of changes makes one write, 2 s after
    // the last; the generation check on the queue keeps a write from running for a stale one.
    QThreadPool* queue = m_queue.get();
    std::weak_ptr<State> weak = m_state;
    m_persistTimer = m_clock.schedule(kPersistDelaySeconds, [queue, weak, generation] {
        std::shared_ptr<State> state = weak.lock();
        if (!state) return;
        queue->start([state, generation] {
            if (state->persistGeneration == generation) state->persistNow();
        });
    });
}

ClipEmbeddingIndex::Plan ClipEmbeddingIndex::embeddingPlan(const QList<ClipItem>& items, const QSet<QString>& existing,
                                                           int textLimit) {
    Plan plan;
    for (const ClipItem& item : items) {
        QString text;
        if (const auto* t = item.content.asText()) text = t->plain;
        else if (item.ocrText) text = *item.ocrText;
        if (text.isEmpty()) continue;
        if (plan.keep.contains(item.contentHash)) continue;
        plan.keep.insert(item.contentHash);
        if (existing.contains(item.contentHash)) continue;
        plan.toEmbed.push_back({item.contentHash, TextUtil::prefixCharacters(text, textLimit)});
    }
    return plan;
}

std::optional<ClipVector> ClipEmbeddingIndex::floats(const QByteArray& bytes) {
    if (bytes.isEmpty() || bytes.size() % 4 != 0) return std::nullopt;
    ClipVector vector(size_t(bytes.size() / 4));
    for (size_t i = 0; i < vector.size(); ++i) {
        const quint32 bits = qFromLittleEndian<quint32>(bytes.constData() + i * 4);
        std::memcpy(&vector[i], &bits, 4);
    }
    return vector;
}

QByteArray ClipEmbeddingIndex::bytes(const ClipVector& vector) {
    QByteArray out(qsizetype(vector.size() * 4), Qt::Uninitialized);
    for (size_t i = 0; i < vector.size(); ++i) {
        quint32 bits;
        std::memcpy(&bits, &vector[i], 4);
        qToLittleEndian<quint32>(bits, out.data() + i * 4);
    }
    return out;
}

QByteArray ClipEmbeddingIndex::encodeFile(const QString& model, const VectorStore& vectors) {
    // Built by hand: the Base64 strings need no escaping, and a tree of 10,000 members would
    // cost more than the text itself.
    QByteArray out;
    out.reserve(64 + vectors.size() * (80 + (vectors.isEmpty() ? 0 : vectors.begin()->size() * 16 / 3)));
    out += "{\"model\":";
    out += QByteArray::fromStdString(nlohmann::json(model.toStdString()).dump());
    out += ",\"vectors\":{";
    bool first = true;
    for (auto it = vectors.cbegin(); it != vectors.cend(); ++it) {
        if (!first) out += ',';
        first = false;
        out += QByteArray::fromStdString(nlohmann::json(it.key().toStdString()).dump());
        out += ":\"";
        out += bytes(it.value()).toBase64();
        out += '"';
    }
    out += "}}";
    return out;
}
