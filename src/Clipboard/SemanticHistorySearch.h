#pragma once

#include "Clipboard/ClipEmbeddingIndex.h"
#include "Clipboard/ClipItem.h"
#include "Clipboard/TextEmbedder.h"
#include "Base/CancellationToken.h"
#include "Base/Clock.h"
#include "Base/TaskSlot.h"
#include "Platform/Logger.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class ClipboardHistoryStore;
class TextSignatureCache;
class UserDefaults;

// Meaning-based history search, governed by "historySemanticSearch". In the background it
// keeps one vector per clip text in the embedding index (a pass 1 s after the history goes
// quiet, one pass at a time, at most one queued), and drops the vectors of clips that are
// gone even while switched off. Searches rank keyword hits first, then clips close in
// meaning; the ranking runs on a worker. Lives on the main thread.
class SemanticHistorySearch : public QObject {
    Q_OBJECT
public:
    static constexpr double kDebounceSeconds = 1;
    static constexpr int kClipTextLimit = 2048;
    static constexpr int kQueryTextLimit = 256;
    static constexpr const char* kSettingKey = "historySemanticSearch";
    // The vectors are kept in this file beside the history.
    static constexpr const char* kIndexFileName = "embeddings.json";

    // `defaults` is where the setting is read; `signatures` are the history's kept text
    // signatures (the store's search shares them), which must outlive every ranking.
    SemanticHistorySearch(std::unique_ptr<TextEmbedder> embedder, const QString& indexPath, Clock& clock,
                          UserDefaults& defaults, TextSignatureCache& signatures, QObject* parent = nullptr);
    ~SemanticHistorySearch() override;

    // Follows the store's clips from now on; reconciles at once when the setting is on.
    void start(ClipboardHistoryStore& store);
    bool isStarted() const { return m_store != nullptr; }
    // The clips in result order; absent while the setting is off or for a blank query.
    // `searchHits`: the history search's hits over `items` for the query, when known.
    QCoro::Task<std::optional<QList<ClipItem>>> rank(QString query, QList<ClipItem> items,
                                                     std::vector<bool> searchHits = {});
    // The setting was switched: switching it on reconciles at once.
    void settingDidChange();

    bool isEnabled() const;
    ClipEmbeddingIndex& index() { return *m_index; }
    // Reconcile passes finished in this run, and whether one is under way.
    int completedPasses() const { return m_completedPasses; }
    bool isReconciling() const { return m_reconcileTask.isRunning(); }

private:
    void scheduleReconcile(QList<ClipItem> items);
    static QCoro::Task<> reconcile(QPointer<SemanticHistorySearch> self, QList<ClipItem> items,
                                   CancellationToken token);
    void reconcileFinished(const CancellationToken& token, qsizetype clips);

    std::unique_ptr<TextEmbedder> m_embedder;
    std::unique_ptr<ClipEmbeddingIndex> m_index;
    Clock& m_clock;
    UserDefaults& m_defaults;
    TextSignatureCache& m_signatures;
    QPointer<ClipboardHistoryStore> m_store;
    std::unique_ptr<ClockTimer> m_debounce;
    TaskSlot m_reconcileTask;
    bool m_reconcileQueued = false;
    int m_completedPasses = 0;
    Logger m_logger{QStringLiteral("semantic-search")};
};
