#pragma once

#include "Clipboard/ClipItem.h"
#include "Clipboard/ClipKind.h"
#include "Clipboard/CopyEvent.h"
#include "Clipboard/HistoryFileWriter.h"
#include "Clipboard/HistoryPause.h"
#include "Clipboard/HistoryRetention.h"
#include "Base/Clock.h"
#include "Platform/Logger.h"
#include "Platform/Pasteboard.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QPointer>
#include <QSet>
#include <QThreadPool>
#include <QUuid>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class UserDefaults;

// The one clip history: records copies and results, keeps them deduplicated, capped and
// ordered (pinned first, then most recently copied), and saves them to "history.json" with
// side files in "clips". Lives on the main thread; the history file write runs on a serial
// background queue, and so do the hash and kind of a huge text.
class ClipboardHistoryStore : public QObject {
    Q_OBJECT
public:
    using RichFlavors = QMap<QString, QByteArray>;  // pasteboard type -> bytes
    using Retention = HistoryRetention::Rules;
    // Text recognition of an image's PNG bytes; handed in by the coordinator.
    using ImageTextExtractor = std::function<QCoro::Task<std::optional<QString>>(QByteArray)>;
    using RichFlavorReader = std::function<std::optional<RichFlavors>()>;

    static constexpr qint64 kMaxRichFlavorBytes = 2097152;
    // A text longer than this (UTF-16 code units) is hashed and classified on a background
    // queue: recording it gives no id, and the clip comes in with `itemsChanged` once known.
    static constexpr qsizetype kBackgroundRecordUnits = qsizetype(1) << 20;
    static constexpr double kSaveDelaySeconds = 0.25;
    // A run of changes closer together than the delay still saves this long after its first.
    static constexpr double kSaveDeadlineSeconds = 2.0;

    // `defaults` is where the pause is kept.
    ClipboardHistoryStore(QString baseURL, int maxItems, std::optional<int> maxAgeDays, Retention retention,
                          bool enabled, std::optional<HistoryPause> pause, Clock& clock, UserDefaults& defaults,
                          QObject* parent = nullptr);
    ~ClipboardHistoryStore() override;

    // A store configured from the settings in `defaults`, as the program's own is.
    static std::unique_ptr<ClipboardHistoryStore> fromSettings(UserDefaults& defaults, const QString& baseURL,
                                                               Clock& clock);
    // "$XDG_DATA_HOME/Quillory". Creates nothing.
    static QString defaultBaseURL();

    const QList<ClipItem>& items() const { return m_items; }
    const QString& baseURL() const { return m_baseURL; }

    // Recording. Each gives the id of the new or refreshed clip, or nothing (always nothing for
    // a text recorded in the background).
    std::optional<QUuid> record(const CopyEvent& event);
    std::optional<QUuid> recordText(const QString& plain, const std::optional<RichFlavors>& richData,
                                    const std::optional<QString>& sourceApp,
                                    const std::optional<QString>& sourceBundleID, const QDateTime& at);
    std::optional<QUuid> recordImage(const QByteArray& pngData, ClipItem::PixelSize pixelSize,
                                     const std::optional<QString>& sourceBundleID, const QDateTime& at);
    std::optional<QUuid> updateGenerated(const QUuid& id, const QString& text, const QString& sourceLabel,
                                         const QDateTime& at);
    void markUsed(const QUuid& id);
    // Huge texts whose recording is still being worked out; `clear` drops them with the rest.
    int pendingRecords() const { return int(m_pendingRecords.size()); }

    // The rich flavors on the clipboard now (RTF and HTML), none above 2 MiB in total.
    static std::optional<RichFlavors> readRichFlavors(Pasteboard& pasteboard);
    // Keeps the flavors in order until they pass 2 MiB in total; then none at all.
    static std::optional<RichFlavors> limitRichFlavors(const QList<QPair<QString, QByteArray>>& flavors);
    // Where a copy's rich flavors are read from; none are kept until one is set.
    void setRichFlavorReader(RichFlavorReader reader) { m_richFlavorReader = std::move(reader); }
    RichFlavors richFlavors(const ClipItem& clip) const;
    std::optional<QString> imageURL(const ClipItem& clip) const;

    // Settings; a changed value prunes and saves at once.
    int maxItems() const { return m_maxItems; }
    void setMaxItems(int value);
    std::optional<int> maxAgeDays() const { return m_maxAgeDays; }
    void setMaxAgeDays(std::optional<int> value);
    const Retention& retention() const { return m_retention; }
    void setRetention(const Retention& value);
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }

    // Pins, labels, shortcuts, search, removal.
    void togglePin(const QUuid& id);
    void setLabel(const std::optional<QString>& label, const QUuid& id);
    void setShortcut(const std::optional<QString>& rawKey, const QUuid& id);
    static std::optional<QString> normalizedShortcut(const std::optional<QString>& rawKey);
    std::optional<ClipItem> itemForShortcut(const QString& typedKey) const;
    QList<ClipItem> search(const QString& query) const { return searchIn(m_items, query); }
    // The same search over a list held elsewhere (a snapshot searched off the main thread).
    static QList<ClipItem> searchIn(const QList<ClipItem>& items, const QString& query);
    // For each of `items`, whether `searchIn` keeps it (every one for a blank query): what the
    // ranking is handed so that it need not look for the phrase in every text again.
    static std::vector<bool> searchHitsIn(const QList<ClipItem>& items, const QString& query);
    // The items whose hit is set, in order.
    static QList<ClipItem> hitItems(const QList<ClipItem>& items, const std::vector<bool>& hits);
    void remove(const QUuid& id);
    void clear(bool keepPinned);

    // Pause.
    const std::optional<HistoryPause>& pause() const { return m_pause; }
    void setPause(const HistoryPause& pause);
    void resume();
    bool isPaused() const;

    // Recognised text of image clips.
    // Setting the function recognises, in the background, every image clip still without
    // recognised text; each new image clip is recognised right after it is recorded.
    void setImageTextExtractor(ImageTextExtractor extractor);
    const ImageTextExtractor& imageTextExtractor() const { return m_imageTextExtractor; }
    // Starts one background batch over those of the clips that are images without recognised
    // text (an empty text counts as done).
    void scheduleOCR(const QList<ClipItem>& clips);
    // Batches still running.
    int runningOCRBatches() const { return int(m_ocrBatches.size()); }
    void setOCRText(const QString& text, const QUuid& id);

    // Saving: `persist` debounces by 0.25 s, but never past 2 s after the first unsaved change,
    // so copying faster than the delay still reaches the disk; `persistNow` queues a write at once, `flush`
    // records the huge texts still being worked out, runs a pending save and waits until every
    // queued write has finished (call it at quit).
    void persist();
    void persistNow();
    void flush();
    bool hasPendingSave() const { return bool(m_pendingPersist); }
    // History file writes that completed in this run (successful or not).
    int completedWrites() const { return m_completedWrites.load(); }
    // False after an unreadable "history.json" could not be copied aside: it is then never overwritten.
    bool savesAllowed() const { return !m_savesBlocked; }

    // The history file as a whole.
    // `decoded` tells whether a stored list was read and understood (not absent, not corrupt).
    // `records`, when given, gets per clip its bytes in the file (a view into `fileBytes`) when they
    // are exactly what saving it again would write, else an empty view; `fileBytes` keeps those bytes.
    static QList<ClipItem> load(const QString& manifestPath, const Logger& logger, bool* copyAsideFailed = nullptr,
                                bool* decoded = nullptr, QByteArray* fileBytes = nullptr,
                                QList<QByteArrayView>* records = nullptr);
    // Writes the whole list, encoding every clip.
    static bool write(const QList<ClipItem>& items, const QString& baseURL, const QString& manifestPath,
                      const Logger& logger);

    static void sortItems(QList<ClipItem>& items);
    static QString contentHash(const QByteArray& bytes);

Q_SIGNALS:
    void itemsChanged();
    void pauseChanged();

private:
    // What recording a text needs of its whole length: the hash of its trimmed text (empty for
    // a blank text) and its kind as without rich text.
    struct TextFacts {
        QString hash;
        ClipKind kind = ClipKind::plainText;
    };
    static TextFacts textFacts(const QString& plain);
    std::optional<QUuid> recordTextWith(const TextFacts& facts, const QString& plain,
                                        const std::optional<RichFlavors>& richData,
                                        const std::optional<QString>& sourceApp,
                                        const std::optional<QString>& sourceBundleID, const QDateTime& at);
    struct PendingRecord;
    void recordInBackground(const QString& plain, const std::optional<RichFlavors>& richData,
                            const std::optional<QString>& sourceApp, const std::optional<QString>& sourceBundleID,
                            const QDateTime& at);
    // Records the finished ones at the front of the queue, in the order they were copied.
    void recordFinished();
    void commit();
    bool enforceCaps();
    void removeItemsNoCommit(const QList<ClipItem>& clips);
    void reconcileExpiredPause();
    void scheduleResumeTimer();
    bool recordingAllowed();
    qsizetype indexOf(const QUuid& id) const;
    void insertSorted(ClipItem clip);
    qsizetype reposition(qsizetype index);
    qsizetype indexOfHash(const QString& hash) const;
    QString clipsFolder() const;
    void writeSidecar(const QString& filename, const QByteArray& data);
    std::optional<QString> writeRichSidecar(const QUuid& id, const std::optional<RichFlavors>& richData,
                                            const std::optional<QString>& replacing);
    void deleteSidecar(const QString& filename);
    void deleteSidecars(const ClipItem& clip);
    // Deletes the files in "clips" that no clip names (left behind by a crash or an older build).
    void deleteUnnamedSidecars();
    UserDefaults& defaults() const;

    QList<ClipItem> m_items;
    int m_maxItems;
    std::optional<int> m_maxAgeDays;
    Retention m_retention;
    bool m_enabled;
    std::optional<HistoryPause> m_pause;
    std::unique_ptr<ClockTimer> m_resumeTimer;
    QString m_baseURL;
    Logger m_logger{QStringLiteral("history")};
    ImageTextExtractor m_imageTextExtractor;
    struct OCRJob {
        QUuid id;
        QString path;
        QByteArray png;  // in hand for a clip just recorded; else read from `path`
    };
    static QCoro::Task<> runOCRBatch(QPointer<ClipboardHistoryStore> self, QList<OCRJob> jobs,
                                     ImageTextExtractor extractor, QUuid token);
    void scheduleOCR(QList<OCRJob> jobs);
    QSet<QUuid> m_ocrBatches;
    RichFlavorReader m_richFlavorReader;
    std::unique_ptr<ClockTimer> m_pendingPersist;
    std::unique_ptr<ClockTimer> m_persistDeadline;  // 2 s after the first change not yet saved
    QThreadPool m_persistQueue;
    // Touched only by the save queue: each clip's JSON from the last write.
    HistoryFileWriter m_writer;
    // The list the next queued write saves; a newer save replaces it while that write waits.
    QMutex m_nextSaveLock;
    std::optional<QList<ClipItem>> m_nextSave;
    std::deque<std::shared_ptr<PendingRecord>> m_pendingRecords;
    QThreadPool m_recordQueue;
    Clock& m_clock;
    UserDefaults& m_defaults;
    bool m_savesBlocked = false;
    std::atomic<int> m_completedWrites{0};
};
