#pragma once

#include "Clipboard/ClipItem.h"
#include "Clipboard/SemanticSearchRanking.h"
#include "Base/Clock.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QThreadPool>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

// One sentence vector per distinct clip text, by content hash, mirrored in "embeddings.json"
// ({"model": id, "vectors": {hash: Base64 of little-endian floats}}). The file is read once,
// on first use, and written 2 s after the last change, atomically. All file work runs one
// job at a time on the index's own thread; callers on the main thread only wait for it.
class ClipEmbeddingIndex {
public:
    using VectorStore = SemanticSearchRanking::VectorStore;
    struct PlanEntry {
        QString hash;
        QString text;
        bool operator==(const PlanEntry&) const = default;
    };
    struct Plan {
        std::vector<PlanEntry> toEmbed;  // in the history's order
        QSet<QString> keep;              // every hash the history still needs
    };

    static constexpr double kPersistDelaySeconds = 2;

    ClipEmbeddingIndex(QString filePath, QString modelID, Clock& clock);
    ~ClipEmbeddingIndex();
    ClipEmbeddingIndex(const ClipEmbeddingIndex&) = delete;
    ClipEmbeddingIndex& operator=(const ClipEmbeddingIndex&) = delete;

    // The vectors as they are now: an implicitly shared snapshot that later changes never touch.
    QCoro::Task<VectorStore> snapshot();
    QCoro::Task<> setVector(ClipVector vector, QString hash);
    // Removes every vector whose hash is not kept; schedules a write only when one went.
    QCoro::Task<> prune(QSet<QString> keeping);

    const QString& filePath() const;
    const QString& modelID() const;
    // Writes of the file finished in this run, successful or not.
    int completedWrites() const;

    // Which clips still need a vector and which hashes the history still holds. An item's
    // text is a text clip's text or an image's recognised text; blank ones are skipped.
    static Plan embeddingPlan(const QList<ClipItem>& items, const QSet<QString>& existing, int textLimit);
    // Consecutive little-endian floats; absent when empty or not a multiple of 4 bytes.
    static std::optional<ClipVector> floats(const QByteArray& bytes);
    static QByteArray bytes(const ClipVector& vector);
    // The file's text for these vectors.
    static QByteArray encodeFile(const QString& model, const VectorStore& vectors);
    // The model and vectors of a file's text; nothing when it is not of the file's form.
    struct DecodedFile {
        QString model;
        VectorStore vectors;
    };
    static std::optional<DecodedFile> decodeFile(const QByteArray& bytes);

    struct State;

private:
    void schedulePersist(int generation);

    std::shared_ptr<State> m_state;
    Clock& m_clock;
    std::unique_ptr<QThreadPool> m_queue;  // one thread: a serial queue
    std::unique_ptr<ClockTimer> m_persistTimer;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
