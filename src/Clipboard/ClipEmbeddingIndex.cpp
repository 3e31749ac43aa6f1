#include "Clipboard/ClipEmbeddingIndex.h"

#include "Platform/AppPaths.h"
#include "Platform/AtomicFile.h"
#include "Platform/JsonUtil.h"
#include "Platform/Logger.h"
#include "Platform/PoolTask.h"
#include "Platform/TextUtil.h"

#include <QFileInfo>
#include <QtEndian>

#include <atomic>
#include <cstring>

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
        bool readable = false;
        const QByteArray bytes = AtomicFile::read(filePath, &readable);
        if (!readable) return 0;
        const nlohmann::json doc = JsonUtil::parse(bytes);
        if (!doc.is_object() || !doc.contains("model") || !doc["model"].is_string() || !doc.contains("vectors") ||
            !doc["vectors"].is_object())
            return 0;
        VectorStore decoded;
        decoded.reserve(qsizetype(doc["vectors"].size()));
        for (auto it = doc["vectors"].begin(); it != doc["vectors"].end(); ++it) {
            if (!it.value().is_string()) return 0;
            const std::string& text = it.value().get_ref<const std::string&>();
            auto result = QByteArray::fromBase64Encoding(QByteArray::fromRawData(text.data(), qsizetype(text.size())),
                                                         QByteArray::AbortOnBase64DecodingErrors);
            if (!result) return 0;
            if (std::optional<ClipVector> vector = floats(*result))
                decoded.insert(QString::fromStdString(it.key()), std::move(*vector));
        }
        const QString model = QString::fromStdString(doc["model"].get<std::string>());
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
        if (!AppPaths::ensureFolder(folder)) failure = QStringLiteral("cannot create the folder %1").arg(folder);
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
