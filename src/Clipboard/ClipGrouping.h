#pragma once

#include "Clipboard/ClipGroup.h"
#include "Clipboard/ClipGroupingScratch.h"
#include "Clipboard/ClipItem.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <optional>
#include <variant>

class HistorySearchCaches;

// Turns the picker's list into the shorter grouped list: pinned clips first, then groups of
// related clips (all images, links to one site, addresses at one mail domain, clips sharing
// a distinctive word) and the remaining clips, each placed where its earliest clip stood.
// Safe to call from any thread; the word cache they share is the caches object handed in.
namespace ClipGrouping {

// One entry of the grouped list: a group or a single clip.
struct Entry {
    std::variant<ClipGroup, ClipItem> value;

    static Entry group(ClipGroup g) { return Entry{std::move(g)}; }
    static Entry single(ClipItem c) { return Entry{std::move(c)}; }
    const ClipGroup* asGroup() const { return std::get_if<ClipGroup>(&value); }
    const ClipItem* asSingle() const { return std::get_if<ClipItem>(&value); }
    bool operator==(const Entry&) const = default;
};

// One row of the grouped list.
struct Row {
    enum class Kind { header, member, single };
    Kind kind = Kind::single;
    ClipGroup group;     // header
    bool expanded = false;  // header
    ClipItem clip;       // member and single
    QString groupKey;    // member

    static Row header(ClipGroup g, bool expanded);
    static Row member(ClipItem clip, QString groupKey);
    static Row single(ClipItem clip);

    // "group:" + key, "member:" + clip id, "clip:" + clip id (upper-case UUID).
    QString id() const;
    // The clip the row stands for; a header's is its group's first clip.
    const ClipItem& item() const;
    bool operator==(const Row&) const = default;
};

// Group key -> remembered title.
using Titles = QHash<QString, QString>;

// Reads each text clip's words through `caches`, which keeps them for the next call.
QList<Entry> organize(const QList<ClipItem>& items, const Titles& titles, HistorySearchCaches& caches);
// The same, working in `arrays` (one grouping at a time), which keep their memory for the next.
QList<Entry> organize(const QList<ClipItem>& items, const Titles& titles, HistorySearchCaches& caches,
                      ClipGroupingScratch::Arrays& arrays);
std::optional<QString> structuralKey(const ClipItem& clip);
// The distinctive words of the first `cap` characters: lower-case form -> first written form.
QMap<QString, QString> tokens(const QString& text, qsizetype cap);
QList<Row> rows(const QList<Entry>& entries, const QSet<QString>& expanded, bool forceExpanded);
// Key -> title of every group entry.
Titles titles(const QList<Entry>& entries);

// Tokenises, ahead of `organize`, every unpinned text clip of `items` (the whole history)
// that the word cache of `caches` lacks, a few clips per hold of its lock, and forgets the clips
// that are not among them (gone from the history, or pinned), and the words only they used
// once those outnumber the words in use. Gives how many clips it tokenised.
qsizetype warmCache(const QList<ClipItem>& items, HistorySearchCaches& caches);
// What the per-clip word cache of `caches` holds now: clips with a record, interned
// words and written forms, and the memory it takes in bytes (tests and benchmarks).
qsizetype cachedClips(HistorySearchCaches& caches);
qsizetype cachedWords(HistorySearchCaches& caches);
qint64 cacheBytes(HistorySearchCaches& caches);

// The upper-case 36-character form of a clip id.
QString idText(const QUuid& id);

}  // namespace ClipGrouping
