#include "Clipboard/ClipboardHistoryStore.h"

#include "Clipboard/BinaryPropertyList.h"
#include "Platform/AppPaths.h"
#include "Base/AtomicFile.h"
#include "Base/JsonUtil.h"
#include "Platform/StoredSettings.h"
#include "Base/TextUtil.h"
#include "Platform/UserDefaults.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSet>

#include <algorithm>

namespace {

constexpr auto comesBefore = &ClipItem::comesBefore;

QString trimmed(const QString& text) { return TextUtil::trimmedWhitespaceAndNewlines(text); }

}  // namespace

ClipboardHistoryStore::ClipboardHistoryStore(Options options, Clock& clock, UserDefaults& defaults,
                                             HistorySearchCaches& searchCaches, QObject* parent)
    : QObject(parent),
      m_maxItems(options.maxItems),
      m_maxAgeDays(options.maxAgeDays),
      m_retention(std::move(options.retention)),
      m_enabled(options.enabled),
      m_pause(std::move(options.pause)),
      m_baseURL(std::move(options.baseURL)),
      m_richFlavorReader(std::move(options.richFlavors)),
      m_clock(clock),
      m_defaults(defaults),
      m_searchCaches(searchCaches),
      m_persistence(m_items, m_baseURL, clock) {
    m_recordQueue.setMaxThreadCount(1);  // huge texts come in in the order they were copied
    m_recordQueue.setObjectName(QStringLiteral("ai.quillory.history-record"));
    loadFile();
    scheduleResumeTimer();
}

void ClipboardHistoryStore::loadFile() {
    HistoryPersistence::Read read = m_persistence.read();
    m_items = std::move(read.items);
    QList<QByteArrayView>& records = read.records;
    const QList<ClipItem> loaded = m_items;  // the clips as read, each beside its record

    bool changed = false;
    // Only a list that needs it is touched: `loaded` still shares it.
    const bool kindsMissing = std::any_of(m_items.cbegin(), m_items.cend(), [](const ClipItem& c) { return !c.kind; });
    if (kindsMissing) {
        for (auto& clip : m_items) {
            if (clip.kind) continue;
            if (clip.content.isImage()) clip.kind = ClipKind::image;
            else {
                const auto* text = clip.content.asText();
                clip.kind = ClipKind::classify(text->plain, text->richFilename.has_value());
            }
            changed = true;
        }
    }
    if (enforceCaps()) {
        changed = true;
        // The records of clips the caps took are not worth keeping.
        QSet<QUuid> kept;
        for (const ClipItem& clip : std::as_const(m_items)) kept.insert(clip.id);
        for (qsizetype i = 0; i < loaded.size(); ++i)
            if (!kept.contains(loaded[i].id)) records[i] = QByteArrayView();
    }
    if (read.decoded) m_persistence.adopt(loaded, std::move(read.file), std::move(records));
    if (changed) persist();
    // Only a list read whole says which files are still named; after a bad read nothing goes.
    if (read.decoded) deleteUnnamedSidecars();
}

ClipboardHistoryStore::~ClipboardHistoryStore() {
    m_recordQueue.waitForDone();  // its jobs call back into this store
    m_resumeTimer.reset();
}

ClipboardHistoryStore::Options ClipboardHistoryStore::optionsFromSettings(UserDefaults& d, const QString& baseURL,
                                                                          Clock& clock) {
    const qint64 days = StoredSettings::integer(StoredSettings::Key::historyMaxAgeDays, d);
    Options options;
    options.baseURL = baseURL;
    options.maxItems = int(StoredSettings::integer(StoredSettings::Key::historyMaxItems, d));
    options.maxAgeDays = days >= 1 ? std::optional<int>(int(days)) : std::nullopt;
    options.retention = HistoryRetention::load(d);
    options.enabled = StoredSettings::boolean(StoredSettings::Key::historyEnabled, d);
    options.pause = HistoryPause::decode(d.real(HistoryPause::kDefaultsKey), clock.now());
    return options;
}

std::unique_ptr<ClipboardHistoryStore> ClipboardHistoryStore::fromSettings(UserDefaults& d, const QString& baseURL,
                                                                           Clock& clock,
                                                                           HistorySearchCaches& searchCaches) {
    return std::make_unique<ClipboardHistoryStore>(optionsFromSettings(d, baseURL, clock), clock, d, searchCaches);
}

QString ClipboardHistoryStore::defaultBaseURL() { return AppPaths::dataHome() + QStringLiteral("/Quillory"); }

// ---- order, hashes, lookups

void ClipboardHistoryStore::sortItems(QList<ClipItem>& items) {
    if (!std::is_sorted(items.begin(), items.end(), comesBefore)) std::stable_sort(items.begin(), items.end(), comesBefore);
}

QString ClipboardHistoryStore::contentHash(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

void ClipboardHistoryStore::insertSorted(ClipItem clip) {
    // After every clip it does not come before: where appending and a stable sort would put it.
    const auto at = std::upper_bound(m_items.cbegin(), m_items.cend(), clip, comesBefore) - m_items.cbegin();
    m_items.insert(at, std::move(clip));
}

qsizetype ClipboardHistoryStore::reposition(qsizetype index) {
    // Where a stable sort would put this one changed clip: among clips that compare equal it
    // keeps its previous place, so only its neighbours decide.
    ClipItem clip = m_items.takeAt(index);
    const auto lower = std::lower_bound(m_items.cbegin(), m_items.cend(), clip, comesBefore) - m_items.cbegin();
    const auto upper = std::upper_bound(m_items.cbegin(), m_items.cend(), clip, comesBefore) - m_items.cbegin();
    const qsizetype at = std::clamp(index, lower, upper);
    m_items.insert(at, std::move(clip));
    return at;
}

qsizetype ClipboardHistoryStore::indexOf(const QUuid& id) const {
    for (qsizetype i = 0; i < m_items.size(); ++i)
        if (m_items[i].id == id) return i;
    return -1;
}

qsizetype ClipboardHistoryStore::indexOfHash(const QString& hash) const {
    for (qsizetype i = 0; i < m_items.size(); ++i)
        if (m_items[i].contentHash == hash) return i;
    return -1;
}

// ---- recording

bool ClipboardHistoryStore::recordingAllowed() {
    reconcileExpiredPause();
    return m_enabled && !isPaused();
}

std::optional<QUuid> ClipboardHistoryStore::record(const CopyEvent& event) {
    if (!m_enabled || isPaused()) return std::nullopt;
    std::optional<RichFlavors> rich;
    if (event.hasRichText && m_richFlavorReader) rich = m_richFlavorReader();
    return recordText(event.text, rich, event.sourceApp, event.sourceBundleID, event.timestamp);
}

struct ClipboardHistoryStore::PendingRecord {
    QString plain;
    std::optional<RichFlavors> richData;
    std::optional<QString> sourceApp;
    std::optional<QString> sourceBundleID;
    QDateTime at;
    TextFacts facts;              // written by the queue before `done`
    std::atomic<bool> done{false};
};

ClipboardHistoryStore::TextFacts ClipboardHistoryStore::textFacts(const QString& plain) {
    const QString t = trimmed(plain);
    if (t.isEmpty()) return {};
    return {contentHash(t.toUtf8()), ClipKind::classify(plain, false)};
}

namespace {
// Rich text only decides between formatted and other text, after every other kind.
ClipKind withRichText(ClipKind kind, bool hasRichText) {
    return kind == ClipKind::plainText && hasRichText ? ClipKind(ClipKind::richText) : kind;
}
}  // namespace

std::optional<QUuid> ClipboardHistoryStore::recordText(const QString& plain, const std::optional<RichFlavors>& richData,
                                                       const std::optional<QString>& sourceApp,
                                                       const std::optional<QString>& sourceBundleID,
                                                       const QDateTime& at) {
    if (!recordingAllowed()) return std::nullopt;
    if (plain.size() > kBackgroundRecordUnits) {
        recordInBackground(plain, richData, sourceApp, sourceBundleID, at);
        return std::nullopt;
    }
    return recordTextWith(textFacts(plain), plain, richData, sourceApp, sourceBundleID, at);
}

void ClipboardHistoryStore::recordInBackground(const QString& plain, const std::optional<RichFlavors>& richData,
                                               const std::optional<QString>& sourceApp,
                                               const std::optional<QString>& sourceBundleID, const QDateTime& at) {
    // Hashing and classifying 50 MB takes seconds; the main thread only hands the text over.
    auto job = std::make_shared<PendingRecord>();
    job->plain = plain;
    job->richData = richData;
    job->sourceApp = sourceApp;
    job->sourceBundleID = sourceBundleID;
    job->at = at;
    m_pendingRecords.push_back(job);
    m_recordQueue.start([this, job] {
        job->facts = textFacts(job->plain);
        job->done.store(true, std::memory_order_release);
        // The destructor waits for this queue, so the store is still there.
        QMetaObject::invokeMethod(this, [this] { recordFinished(); }, Qt::QueuedConnection);
    });
}

void ClipboardHistoryStore::recordFinished() {
    while (!m_pendingRecords.empty() && m_pendingRecords.front()->done.load(std::memory_order_acquire)) {
        const std::shared_ptr<PendingRecord> job = m_pendingRecords.front();
        m_pendingRecords.pop_front();
        // Allowed when it was copied; a pause or switch-off since then is for later copies.
        recordTextWith(job->facts, job->plain, job->richData, job->sourceApp, job->sourceBundleID, job->at);
    }
}

std::optional<QUuid> ClipboardHistoryStore::recordTextWith(const TextFacts& facts, const QString& plain,
                                                           const std::optional<RichFlavors>& richData,
                                                           const std::optional<QString>& sourceApp,
                                                           const std::optional<QString>& sourceBundleID,
                                                           const QDateTime& at) {
    if (facts.hash.isEmpty()) return std::nullopt;
    const QString& hash = facts.hash;

    if (const qsizetype i = indexOfHash(hash); i >= 0) {
        ClipItem& clip = m_items[i];
        const auto* old = clip.content.asText();
        const auto richName = writeRichSidecar(clip.id, richData, old ? old->richFilename : std::nullopt);
        clip.content = ClipItem::Content::text(plain, richName);
        clip.kind = withRichText(facts.kind, richName.has_value());
        clip.lastCopied = at;
        const QUuid id = clip.id;
        reposition(i);
        commit();
        return id;
    }

    const bool hasRich = richData && !richData->isEmpty();
    const ClipKind kind = withRichText(facts.kind, hasRich);
    if (auto rule = m_retention.find(kind); rule != m_retention.end() && rule->second == RetentionPeriod::never)
        return std::nullopt;

    ClipItem clip;
    clip.id = JsonUtil::newUuid();
    clip.content = ClipItem::Content::text(plain, writeRichSidecar(clip.id, richData, std::nullopt));
    clip.sourceApp = sourceApp;
    clip.sourceBundleID = sourceBundleID;
    clip.firstCopied = at;
    clip.lastCopied = at;
    clip.contentHash = hash;
    clip.kind = kind;
    const QUuid id = clip.id;
    insertSorted(std::move(clip));
    commit();
    return id;
}

std::optional<QUuid> ClipboardHistoryStore::recordImage(const QByteArray& pngData, ClipItem::PixelSize pixelSize,
                                                        const std::optional<QString>& sourceBundleID,
                                                        const QDateTime& at) {
    if (!recordingAllowed() || pngData.isEmpty()) return std::nullopt;
    const QString hash = contentHash(pngData);
    if (const qsizetype i = indexOfHash(hash); i >= 0) {
        m_items[i].lastCopied = at;
        const QUuid id = m_items[i].id;
        reposition(i);
        commit();
        return id;
    }
    if (auto rule = m_retention.find(ClipKind::image); rule != m_retention.end() && rule->second == RetentionPeriod::never)
        return std::nullopt;

    ClipItem clip;
    clip.id = JsonUtil::newUuid();
    const QString filename = JsonUtil::uuidString(clip.id) + QStringLiteral(".png");
    writeSidecar(filename, pngData);
    clip.content = ClipItem::Content::image(filename, pixelSize);
    clip.sourceBundleID = sourceBundleID;
    clip.firstCopied = at;
    clip.lastCopied = at;
    clip.contentHash = hash;
    clip.kind = ClipKind::image;
    const QUuid id = clip.id;
    insertSorted(std::move(clip));
    commit();
    Q_EMIT imageRecorded(id, QDir(clipsFolder()).filePath(filename), pngData);
    return id;
}

std::optional<QUuid> ClipboardHistoryStore::updateGenerated(const QUuid& id, const QString& text,
                                                            const QString& sourceLabel, const QDateTime& at) {
    if (!recordingAllowed()) return std::nullopt;
    const QString t = trimmed(text);
    if (t.isEmpty()) return std::nullopt;
    qsizetype index = indexOf(id);
    if (index < 0) return recordText(text, std::nullopt, sourceLabel, ClipItem::ownBundleID(), at);

    if (const auto* old = m_items[index].content.asText(); old && old->richFilename) deleteSidecar(*old->richFilename);
    if (const auto* old = m_items[index].content.asText(); old && old->richFilename)
        m_items[index].content = ClipItem::Content::text(old->plain);

    const QString hash = contentHash(t.toUtf8());
    qsizetype duplicate = -1;
    for (qsizetype i = 0; i < m_items.size(); ++i)
        if (m_items[i].id != id && m_items[i].contentHash == hash) {
            duplicate = i;
            break;
        }

    if (duplicate >= 0 && m_items[duplicate].pinned) {
        // A pinned clip with the same text is never dropped: the result goes into it, and the
        // clip it was meant for leaves the history.
        ClipItem& keep = m_items[duplicate];
        if (const auto* k = keep.content.asText(); k && k->richFilename) deleteSidecar(*k->richFilename);
        keep.content = ClipItem::Content::text(text);
        keep.kind = ClipKind::classify(text, false);
        keep.lastCopied = at;
        const QUuid keptID = keep.id;
        removeItemsNoCommit({m_items[index]});
        commit();
        return keptID;
    }
    if (duplicate >= 0) {
        removeItemsNoCommit({m_items[duplicate]});
        index = indexOf(id);
    }

    ClipItem& clip = m_items[index];
    ClipItem replaced;
    replaced.id = clip.id;
    replaced.content = ClipItem::Content::text(text);
    replaced.sourceApp = sourceLabel;
    replaced.sourceBundleID = ClipItem::ownBundleID();
    replaced.firstCopied = clip.firstCopied;
    replaced.lastCopied = at;
    replaced.pinned = clip.pinned;
    replaced.label = clip.label;
    replaced.shortcut = clip.shortcut;
    replaced.contentHash = hash;
    replaced.kind = ClipKind::classify(text, false);
    clip = std::move(replaced);
    commit();
    return id;
}

void ClipboardHistoryStore::markUsed(const QUuid& id) {
    const qsizetype i = indexOf(id);
    if (i < 0) return;
    m_items[i].lastCopied = m_clock.now();
    reposition(i);
    commit();
}

// ---- caps

void ClipboardHistoryStore::commit() {
    sortItems(m_items);
    enforceCaps();
    Q_EMIT itemsChanged();
    persist();
}

bool ClipboardHistoryStore::enforceCaps() {
    const qint64 now = m_clock.now().toMSecsSinceEpoch();
    QList<ClipItem> expired;
    for (const auto& clip : std::as_const(m_items)) {
        if (clip.pinned) continue;
        std::optional<double> allowance;
        if (auto rule = clip.kind ? m_retention.find(*clip.kind) : m_retention.end(); rule != m_retention.end())
            allowance = rule->second.allowanceSeconds();
        else if (m_maxAgeDays && *m_maxAgeDays > 0)
            allowance = double(*m_maxAgeDays) * 86400.0;
        if (allowance && clip.lastCopied.toMSecsSinceEpoch() < now - qint64(*allowance * 1000.0)) expired.append(clip);
    }
    removeItemsNoCommit(expired);

    QList<ClipItem> surplus;
    qsizetype unpinned = 0;
    for (const auto& clip : std::as_const(m_items)) {
        if (clip.pinned) continue;
        if (++unpinned > m_maxItems) surplus.append(clip);
    }
    removeItemsNoCommit(surplus);
    return !expired.isEmpty() || !surplus.isEmpty();
}

void ClipboardHistoryStore::setMaxItems(int value) {
    if (value == m_maxItems) return;
    m_maxItems = value;
    commit();
}

void ClipboardHistoryStore::setMaxAgeDays(std::optional<int> value) {
    if (value && *value < 1) value.reset();
    if (value == m_maxAgeDays) return;
    m_maxAgeDays = value;
    commit();
}

void ClipboardHistoryStore::setRetention(const Retention& value) {
    if (value == m_retention) return;
    m_retention = value;
    commit();
}

// ---- pins, labels, shortcuts, search, removal

void ClipboardHistoryStore::togglePin(const QUuid& id) {
    const qsizetype i = indexOf(id);
    if (i < 0) return;
    m_items[i].pinned = !m_items[i].pinned;
    if (!m_items[i].pinned) m_items[i].shortcut.reset();
    commit();
}

void ClipboardHistoryStore::setLabel(const std::optional<QString>& label, const QUuid& id) {
    const qsizetype i = indexOf(id);
    if (i < 0) return;
    std::optional<QString> next;
    if (label) {
        const QString t = trimmed(*label);
        if (!t.isEmpty()) next = t;
    }
    if (next == m_items[i].label) return;
    m_items[i].label = next;
    Q_EMIT itemsChanged();
    persist();
}

std::optional<QString> ClipboardHistoryStore::normalizedShortcut(const std::optional<QString>& rawKey) {
    if (!rawKey) return std::nullopt;
    const QString lower = rawKey->toLower();
    if (lower.isEmpty()) return std::nullopt;
    const std::u32string chars = lower.toStdU32String();
    for (auto it = chars.rbegin(); it != chars.rend(); ++it)
        if (QChar::isLetterOrNumber(*it)) return QString::fromStdU32String(std::u32string(1, *it));
    return std::nullopt;
}

void ClipboardHistoryStore::setShortcut(const std::optional<QString>& rawKey, const QUuid& id) {
    const qsizetype i = indexOf(id);
    if (i < 0) return;
    const auto key = normalizedShortcut(rawKey);
    if (!key) {
        if (!m_items[i].shortcut) return;
        m_items[i].shortcut.reset();
        commit();
        return;
    }
    if (m_items[i].shortcut == key) return;
    for (auto& clip : m_items)
        if (clip.shortcut == key) clip.shortcut.reset();
    m_items[i].pinned = true;
    m_items[i].shortcut = key;
    commit();
}

std::optional<ClipItem> ClipboardHistoryStore::itemForShortcut(const QString& typedKey) const {
    const QString lower = typedKey.toLower();
    if (lower.isEmpty()) return std::nullopt;
    const QString first = TextUtil::prefixCharacters(lower, 1);
    for (const auto& clip : m_items)
        if (clip.shortcut == first) return clip;
    return std::nullopt;
}

void ClipboardHistoryStore::remove(const QUuid& id) {
    const qsizetype i = indexOf(id);
    if (i < 0) return;
    removeItemsNoCommit({m_items[i]});
    Q_EMIT itemsChanged();
    persist();
}

void ClipboardHistoryStore::clear(bool keepPinned) {
    // Huge texts still being worked out were copied before the clear: they go too. Their jobs
    // still finish, and then find nothing to record.
    m_pendingRecords.clear();
    QList<ClipItem> doomed;
    for (const auto& clip : std::as_const(m_items))
        if (!keepPinned || !clip.pinned) doomed.append(clip);
    removeItemsNoCommit(doomed);
    m_defaults.remove(QStringLiteral("historyGroupTitles"));
    Q_EMIT itemsChanged();
    persist();
}

void ClipboardHistoryStore::removeItemsNoCommit(const QList<ClipItem>& clips) {
    if (clips.isEmpty()) return;
    QSet<QUuid> ids;
    for (const auto& clip : clips) ids.insert(clip.id);
    m_items.removeIf([&](const ClipItem& clip) { return ids.contains(clip.id); });
    for (const auto& clip : clips) deleteSidecars(clip);
}

void ClipboardHistoryStore::setOCRText(const QString& text, const QUuid& id) {
    const qsizetype i = indexOf(id);
    if (i < 0) return;
    m_items[i].ocrText = trimmed(text);
    Q_EMIT itemsChanged();
    persist();
}

// ---- pause

bool ClipboardHistoryStore::isPaused() const { return m_pause && m_pause->isInForce(m_clock.now()); }

void ClipboardHistoryStore::setPause(const HistoryPause& pause) {
    m_pause = pause;
    m_defaults.set(HistoryPause::kDefaultsKey, pause.storedValue());
    scheduleResumeTimer();
    Q_EMIT pauseChanged();
    if (pause.resumeAt)
        m_logger.info(QStringLiteral("History recording paused until %1").arg(pause.resumeAt->toString(Qt::ISODate)));
    else
        m_logger.info(QStringLiteral("History recording paused until resumed"));
}

void ClipboardHistoryStore::resume() {
    m_resumeTimer.reset();
    if (!m_pause) return;
    m_pause.reset();
    m_defaults.remove(HistoryPause::kDefaultsKey);
    Q_EMIT pauseChanged();
    m_logger.info(QStringLiteral("History recording resumed"));
}

void ClipboardHistoryStore::reconcileExpiredPause() {
    if (m_pause && m_pause->resumeAt && !(m_clock.now() < *m_pause->resumeAt)) resume();
}

void ClipboardHistoryStore::scheduleResumeTimer() {
    m_resumeTimer.reset();
    if (!m_pause || !m_pause->resumeAt) return;
    const double seconds = std::max<qint64>(0, m_clock.now().msecsTo(*m_pause->resumeAt)) / 1000.0;
    QPointer<ClipboardHistoryStore> self(this);
    m_resumeTimer = m_clock.schedule(seconds, [self] {
        if (self) self->resume();
    });
}

// ---- persistence

void ClipboardHistoryStore::flush() {
    m_recordQueue.waitForDone();
    recordFinished();
    m_persistence.flush();
}

QString ClipboardHistoryStore::clipsFolder() const { return QDir(m_baseURL).filePath(QStringLiteral("clips")); }

std::optional<QString> ClipboardHistoryStore::imageURL(const ClipItem& clip) const {
    const auto* image = clip.content.asImage();
    if (!image) return std::nullopt;
    return QDir(clipsFolder()).filePath(image->filename);
}

void ClipboardHistoryStore::writeSidecar(const QString& filename, const QByteArray& data) {
    QString problem;
    if (!AppFolders::ensureFolder(m_baseURL) || !AppFolders::ensureFolder(clipsFolder()))
        problem = QStringLiteral("cannot create the folder %1").arg(clipsFolder());
    else
        problem = AtomicFile::write(QDir(clipsFolder()).filePath(filename), data);
    if (!problem.isEmpty()) m_logger.error(QStringLiteral("Failed to write sidecar %1: %2").arg(filename, problem));
}

std::optional<QString> ClipboardHistoryStore::writeRichSidecar(const QUuid& id, const std::optional<RichFlavors>& richData,
                                                              const std::optional<QString>& replacing) {
    if (richData && !richData->isEmpty()) {
        const QString name = JsonUtil::uuidString(id) + QStringLiteral(".rich");
        writeSidecar(name, BinaryPropertyList::encode(*richData));
        return name;
    }
    if (replacing) deleteSidecar(*replacing);
    return std::nullopt;
}

void ClipboardHistoryStore::deleteSidecar(const QString& filename) {
    if (filename.isEmpty() || filename.contains(QLatin1Char('/'))) return;
    QFile::remove(QDir(clipsFolder()).filePath(filename));
}

void ClipboardHistoryStore::deleteUnnamedSidecars() {
    QSet<QString> named;
    for (const ClipItem& clip : std::as_const(m_items)) {
        if (const auto* image = clip.content.asImage()) named.insert(image->filename);
        else if (const auto* text = clip.content.asText(); text && text->richFilename) named.insert(*text->richFilename);
    }
    const QDir dir(clipsFolder());
    int deleted = 0;
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (!named.contains(name) && QFile::remove(dir.filePath(name))) ++deleted;
    if (deleted > 0) m_logger.info(QStringLiteral("Deleted %1 clip files that no clip names").arg(deleted));
}

void ClipboardHistoryStore::deleteSidecars(const ClipItem& clip) {
    if (const auto* image = clip.content.asImage()) deleteSidecar(image->filename);
    else if (const auto* text = clip.content.asText(); text && text->richFilename) deleteSidecar(*text->richFilename);
}

ClipboardHistoryStore::RichFlavors ClipboardHistoryStore::richFlavors(const ClipItem& clip) const {
    const auto* text = clip.content.asText();
    if (!text || !text->richFilename || text->richFilename->contains(QLatin1Char('/'))) return {};
    bool ok = false;
    const QByteArray bytes = AtomicFile::read(QDir(clipsFolder()).filePath(*text->richFilename), &ok);
    if (!ok) return {};
    return BinaryPropertyList::decode(bytes).value_or(RichFlavors{});
}
