#pragma once

#include "Clipboard/ClipItem.h"
#include "Clipboard/ClipKind.h"
#include "Clipboard/ClipRichFlavors.h"
#include "Clipboard/CopyEvent.h"
#include "Clipboard/HistoryPause.h"
#include "Clipboard/HistoryPersistence.h"
#include "Clipboard/HistoryRetention.h"
#include "Clipboard/HistorySearch.h"
#include "Clipboard/HistorySearchCaches.h"
#include "Base/Clock.h"
#include "Platform/Logger.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QUuid>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class UserDefaults;

// The one clip history: records copies and results, keeps them deduplicated, capped and
// ordered (pinned first, then most recently copied), and saves them to "history.json" with
// side files in "clips". Lives on the main thread; the history file write runs on a serial
// background queue (HistoryPersistence), and so do the hash and kind of a huge text.
class ClipboardHistoryStore : public QObject {
    Q_OBJECT
public:
    using RichFlavors = ClipRichFlavors::Flavors;
    using Retention = HistoryRetention::Rules;
    using RichFlavorReader = std::function<std::optional<RichFlavors>()>;

    // A text longer than this (UTF-16 code units) is hashed and classified on a background
    // queue: recording it gives no id, and the clip comes in with `itemsChanged` once known.
    static constexpr qsizetype kBackgroundRecordUnits = qsizetype(1) << 20;

    // What a store starts from.
    struct Options {
        QString baseURL;  // the folder of "history.json" and "clips"
        int maxItems = 200;
        std::optional<int> maxAgeDays;
        Retention retention;
        bool enabled = true;
        std::optional<HistoryPause> pause;
        // Where a copy's rich flavors are read from; left empty, none are kept.
        RichFlavorReader richFlavors;
    };

    // `defaults` is where the pause is kept; `searchCaches` are the caches its search keeps
    // of the texts, shared with the warm-up and the picker, and outlive the store.
    ClipboardHistoryStore(Options options, Clock& clock, UserDefaults& defaults, HistorySearchCaches& searchCaches,
                          QObject* parent = nullptr);
    ~ClipboardHistoryStore() override;

    // The options the settings in `defaults` give, as the program's own store is made from.
    static Options optionsFromSettings(UserDefaults& defaults, const QString& baseURL, Clock& clock);
    // A store configured from the settings in `defaults`.
    static std::unique_ptr<ClipboardHistoryStore> fromSettings(UserDefaults& defaults, const QString& baseURL,
                                                               Clock& clock, HistorySearchCaches& searchCaches);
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
    // The clips the query finds (HistorySearch's rule).
    QList<ClipItem> search(const QString& query) const {
        return HistorySearch::in(m_items, query, m_searchCaches.signatures());
    }
    HistorySearchCaches& searchCaches() const { return m_searchCaches; }
    void remove(const QUuid& id);
    void clear(bool keepPinned);

    // Pause.
    const std::optional<HistoryPause>& pause() const { return m_pause; }
    void setPause(const HistoryPause& pause);
    void resume();
    bool isPaused() const;

    // The recognised text of an image clip (HistoryOCRQueue's results).
    void setOCRText(const QString& text, const QUuid& id);

    // Saving (see HistoryPersistence): `persistNow` queues a write at once; `flush` records the
    // huge texts still being worked out, runs a pending save and waits until every queued write
    // has finished (call it at quit).
    void persistNow() { m_persistence.persistNow(); }
    void flush();
    const HistoryPersistence& persistence() const { return m_persistence; }

    static void sortItems(QList<ClipItem>& items);
    static QString contentHash(const QByteArray& bytes);

Q_SIGNALS:
    void itemsChanged();
    void pauseChanged();
    // A new image clip was recorded, its PNG bytes in hand and saved at `path`.
    void imageRecorded(const QUuid& id, const QString& path, const QByteArray& png);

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
    void loadFile();
    void commit();
    void persist() { m_persistence.persist(); }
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

    QList<ClipItem> m_items;
    int m_maxItems;
    std::optional<int> m_maxAgeDays;
    Retention m_retention;
    bool m_enabled;
    std::optional<HistoryPause> m_pause;
    std::unique_ptr<ClockTimer> m_resumeTimer;
    QString m_baseURL;
    Logger m_logger{QStringLiteral("history")};
    const RichFlavorReader m_richFlavorReader;
    Clock& m_clock;
    UserDefaults& m_defaults;
    HistorySearchCaches& m_searchCaches;
    HistoryPersistence m_persistence;  // after the list it saves
    std::deque<std::shared_ptr<PendingRecord>> m_pendingRecords;
    QThreadPool m_recordQueue;
};
