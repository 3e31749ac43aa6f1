#include "Clipboard/ClipboardHistoryStore.h"

#include "Clipboard/BinaryPropertyList.h"
#include "Clipboard/CaselessFinder.h"
#include "Clipboard/HistoryFileReader.h"
#include "Platform/AppPaths.h"
#include "Base/AtomicFile.h"
#include "Base/JsonUtil.h"
#include "Base/PoolTask.h"
#include "Base/StoreFile.h"
#include "Platform/StoredSettings.h"
#include "Platform/Pasteboard.h"
#include "Base/TextUtil.h"
#include "Platform/UserDefaults.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <numeric>
#include <vector>

namespace {

bool comesBefore(const ClipItem& a, const ClipItem& b) {
    if (a.pinned != b.pinned) return a.pinned;
    return a.lastCopied.toMSecsSinceEpoch() > b.lastCopied.toMSecsSinceEpoch();
}

QString trimmed(const QString& text) { return TextUtil::trimmedWhitespaceAndNewlines(text); }

}  // namespace

ClipboardHistoryStore::ClipboardHistoryStore(QString baseURL, int maxItems, std::optional<int> maxAgeDays,
                                             Retention retention, bool enabled, std::optional<HistoryPause> pause,
                                             Clock& clock, UserDefaults& defaults, QObject* parent)
    : QObject(parent),
      m_maxItems(maxItems),
      m_maxAgeDays(maxAgeDays),
      m_retention(std::move(retention)),
      m_enabled(enabled),
      m_pause(std::move(pause)),
      m_baseURL(std::move(baseURL)),
      m_clock(clock),
      m_defaults(defaults) {
    m_persistQueue.setMaxThreadCount(1);  // one write at a time, in the order queued
    m_persistQueue.setObjectName(QStringLiteral("ai.quillory.history-persist"));
    m_recordQueue.setMaxThreadCount(1);  // huge texts come in in the order they were copied
    m_recordQueue.setObjectName(QStringLiteral("ai.quillory.history-record"));

    bool copyFailed = false;
    bool decoded = false;
    QByteArray file;
    QList<QByteArrayView> records;
    m_items = load(QDir(m_baseURL).filePath(QStringLiteral("history.json")), m_logger, &copyFailed, &decoded, &file,
                   &records);
    const QList<ClipItem> loaded = m_items;  // the clips as read, each beside its record
    if (copyFailed) {
        m_savesBlocked = true;
        m_logger.error(QStringLiteral("history.json unreadable and no copy could be saved; it will not be "
                                      "overwritten in this session"));
    }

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
    if (decoded) {
        // The records read stand in for encoding their clips at the first save (a clip changed
        // since it was read no longer matches its record). The writer copies them out of the
        // file's bytes on the save queue, which alone touches it.
        m_persistQueue.start([this, loaded, file = std::move(file), records = std::move(records)] {
            m_writer.adopt(loaded, file, records);
        });
    }
    if (changed) persist();
    // Only a list read whole says which files are still named; after a bad read nothing goes.
    if (decoded) deleteUnnamedSidecars();
    scheduleResumeTimer();
}

ClipboardHistoryStore::~ClipboardHistoryStore() {
    m_recordQueue.waitForDone();  // its jobs call back into this store
    m_pendingPersist.reset();
    m_persistDeadline.reset();
    m_resumeTimer.reset();
    m_persistQueue.waitForDone();
}

std::unique_ptr<ClipboardHistoryStore> ClipboardHistoryStore::fromSettings(UserDefaults& d, const QString& baseURL,
                                                                           Clock& clock) {
    const int maxItems = int(StoredSettings::integer(StoredSettings::Key::historyMaxItems, d));
    const qint64 days = StoredSettings::integer(StoredSettings::Key::historyMaxAgeDays, d);
    const bool enabled = StoredSettings::boolean(StoredSettings::Key::historyEnabled, d);
    const auto pause = HistoryPause::decode(d.real(HistoryPause::kDefaultsKey), clock.now());
    return std::make_unique<ClipboardHistoryStore>(baseURL, maxItems, days >= 1 ? std::optional<int>(int(days)) : std::nullopt,
                                                   HistoryRetention::load(d), enabled, pause, clock, d);
}

QString ClipboardHistoryStore::defaultBaseURL() { return AppPaths::dataHome() + QStringLiteral("/Quillory"); }

UserDefaults& ClipboardHistoryStore::defaults() const { return m_defaults; }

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

std::optional<ClipboardHistoryStore::RichFlavors> ClipboardHistoryStore::limitRichFlavors(
    const QList<QPair<QString, QByteArray>>& flavors) {
    RichFlavors out;
    qint64 total = 0;
    for (const auto& [type, data] : flavors) {
        total += data.size();
        if (total > kMaxRichFlavorBytes) return std::nullopt;
        out.insert(type, data);
    }
    if (out.isEmpty()) return std::nullopt;
    return out;
}

std::optional<ClipboardHistoryStore::RichFlavors> ClipboardHistoryStore::readRichFlavors(Pasteboard& pasteboard) {
    const auto types = pasteboard.types();
    if (!types) return std::nullopt;
    QList<QPair<QString, QByteArray>> flavors;
    for (const QString& type : {PasteboardType::rtf, PasteboardType::rtfd, PasteboardType::html}) {
        if (!types->contains(type)) continue;
        if (auto data = pasteboard.data(type)) flavors.append({type, *data});
    }
    return limitRichFlavors(flavors);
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
    scheduleOCR(QList<OCRJob>{{id, QDir(clipsFolder()).filePath(filename), pngData}});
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

QList<ClipItem> ClipboardHistoryStore::searchIn(const QList<ClipItem>& items, const QString& query) {
    if (trimmed(query).isEmpty()) return items;
    return hitItems(items, searchHitsIn(items, query));
}

std::vector<bool> ClipboardHistoryStore::searchHitsIn(const QList<ClipItem>& items, const QString& query) {
    const QString q = trimmed(query);
    if (q.isEmpty()) return std::vector<bool>(size_t(items.size()), true);
    const CaselessFinder finder(q);
    std::vector<const QString*> texts;
    texts.reserve(size_t(items.size()));
    for (const auto& clip : items) {
        const QString* text = nullptr;
        if (const auto* t = clip.content.asText()) text = &t->plain;
        else if (clip.ocrText && !clip.ocrText->isEmpty()) text = &*clip.ocrText;
        texts.push_back(text);
    }
    std::vector<bool> hits = finder.mayBeInEach(texts);
    for (size_t i = 0; i < hits.size(); ++i)
        if (hits[i]) hits[i] = texts[i] && finder.isIn(*texts[i]);
    return hits;
}

QList<ClipItem> ClipboardHistoryStore::hitItems(const QList<ClipItem>& items, const std::vector<bool>& hits) {
    QList<ClipItem> out;
    out.reserve(qsizetype(std::count(hits.begin(), hits.end(), true)));
    for (qsizetype i = 0; i < items.size(); ++i)
        if (hits[size_t(i)]) out.append(items[i]);
    return out;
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
    defaults().remove(QStringLiteral("historyGroupTitles"));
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

void ClipboardHistoryStore::setImageTextExtractor(ImageTextExtractor extractor) {
    m_imageTextExtractor = std::move(extractor);
    scheduleOCR(m_items);
}

void ClipboardHistoryStore::scheduleOCR(const QList<ClipItem>& clips) {
    QList<OCRJob> jobs;
    for (const ClipItem& clip : clips)
        if (const auto* image = clip.content.asImage(); image && !clip.ocrText)
            jobs.append({clip.id, QDir(clipsFolder()).filePath(image->filename), {}});
    scheduleOCR(std::move(jobs));
}

void ClipboardHistoryStore::scheduleOCR(QList<OCRJob> jobs) {
    if (!m_imageTextExtractor || jobs.isEmpty()) return;
    const QUuid token = QUuid::createUuid();
    m_ocrBatches.insert(token);
    runOCRBatch(QPointer<ClipboardHistoryStore>(this), std::move(jobs), m_imageTextExtractor, token);
}

QCoro::Task<> ClipboardHistoryStore::runOCRBatch(QPointer<ClipboardHistoryStore> self, QList<OCRJob> jobs,
                                                 ImageTextExtractor extractor, QUuid token) {
    for (OCRJob& job : jobs) {
        QByteArray png = job.png;
        if (png.isEmpty()) {
            const QString path = job.path;
            auto reading = [path] {
                QFile file(path);
                return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            };
            auto read = onPool(std::move(reading));
            png = co_await read;
        }
        if (png.isEmpty()) continue;  // tried again at the next start
        auto recognising = extractor(png);
        const std::optional<QString> text = co_await recognising;
        if (!self) co_return;
        if (text) self->setOCRText(*text, job.id);
    }
    if (self) self->m_ocrBatches.remove(token);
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
    defaults().set(HistoryPause::kDefaultsKey, pause.storedValue());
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
    defaults().remove(HistoryPause::kDefaultsKey);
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

void ClipboardHistoryStore::persist() {
    QPointer<ClipboardHistoryStore> self(this);
    const auto save = [self] {
        if (self) self->persistNow();
    };
    m_pendingPersist = m_clock.schedule(kSaveDelaySeconds, save);
    if (!m_persistDeadline) m_persistDeadline = m_clock.schedule(kSaveDeadlineSeconds, save);
}

void ClipboardHistoryStore::persistNow() {
    m_pendingPersist.reset();
    m_persistDeadline.reset();
    if (m_savesBlocked) return;
    bool queued = false;
    {
        QMutexLocker lock(&m_nextSaveLock);
        queued = m_nextSave.has_value();
        m_nextSave = m_items;  // a value copy: the queue never sees later changes
    }
    if (queued) return;  // the waiting write takes this list instead of its older one
    const QString base = m_baseURL;
    const QString manifest = QDir(m_baseURL).filePath(QStringLiteral("history.json"));
    const Logger logger = m_logger;
    m_persistQueue.start([this, base, manifest, logger] {
        // The destructor waits for this queue, so the store is still there.
        QList<ClipItem> items;
        {
            QMutexLocker lock(&m_nextSaveLock);
            items = std::move(*m_nextSave);
            m_nextSave.reset();
        }
        m_writer.write(std::move(items), base, manifest, logger);
        m_completedWrites.fetch_add(1);
    });
}

void ClipboardHistoryStore::flush() {
    m_recordQueue.waitForDone();
    recordFinished();
    if (m_pendingPersist) persistNow();
    m_persistQueue.waitForDone();
}

bool ClipboardHistoryStore::write(const QList<ClipItem>& items, const QString& baseURL, const QString& manifestPath,
                                  const Logger& logger) {
    return HistoryFileWriter().write(items, baseURL, manifestPath, logger);
}

QList<ClipItem> ClipboardHistoryStore::load(const QString& manifestPath, const Logger& logger, bool* copyAsideFailed,
                                            bool* decoded, QByteArray* fileBytes, QList<QByteArrayView>* records) {
    if (records) records->clear();
    if (copyAsideFailed) *copyAsideFailed = false;
    if (decoded) *decoded = false;
    StoreFile file(manifestPath, QFileInfo(manifestPath).dir().filePath(QStringLiteral("history.corrupt.json")));
    bool readable = false;
    const std::optional<QByteArray> read = file.read(&readable);
    if (const QString note = file.leftoversNote(); !note.isEmpty()) logger.info(note);
    if (!read) return {};
    if (!readable) {
        // There but not openable is as bad as damaged, and not even a copy can be kept: the
        // file must outlive this session untouched.
        if (copyAsideFailed) *copyAsideFailed = true;
        return {};
    }
    const QByteArray& bytes = *read;
    QString reason;
    if (auto parsed = HistoryFileReader::read(bytes, &reason)) {
        if (decoded) *decoded = true;
        QList<ClipItem>& items = parsed->items;
        if (!std::is_sorted(items.cbegin(), items.cend(), comesBefore)) {
            // Sorted as sortItems does, with each clip's record moving along.
            std::vector<qsizetype> order(size_t(items.size()));
            std::iota(order.begin(), order.end(), 0);
            std::stable_sort(order.begin(), order.end(),
                             [&](qsizetype a, qsizetype b) { return comesBefore(items[a], items[b]); });
            QList<ClipItem> sorted;
            QList<QByteArrayView> sortedRecords;
            sorted.reserve(items.size());
            sortedRecords.reserve(items.size());
            for (const qsizetype i : order) {
                sorted.append(std::move(items[i]));
                sortedRecords.append(parsed->records[i]);
            }
            items = std::move(sorted);
            parsed->records = std::move(sortedRecords);
        }
        if (records) *records = std::move(parsed->records);
        if (fileBytes) *fileBytes = bytes;
        return std::move(items);
    }
    const std::optional<QString> copy = file.setAside(bytes);
    if (!copy && copyAsideFailed) *copyAsideFailed = true;
    logger.error(QStringLiteral("history.json unreadable; saved a copy to %1").arg(copy.value_or(QString())));
    return {};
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
