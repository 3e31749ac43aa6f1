#include "Clipboard/ClipGrouping.h"

#include "Clipboard/ClipGroupingScratch.h"
#include "Clipboard/ClipTokenCache.h"
#include "Clipboard/HistorySearchCaches.h"
#include "Base/CompactGrowth.h"
#include "Base/TextUtil.h"

#include <QMutex>
#include <QUrl>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

using namespace ClipTokens;

constexpr qsizetype kTokenCap = 1200;
constexpr qsizetype kMaxLinkBytes = 8192;
constexpr int kMinRun = 3;
constexpr int kMaxRun = 32;

const QSet<QString>& stopwords() {
    static const QSet<QString> words = [] {
        const char* list[] = {
            "about", "after", "all", "also", "and", "any", "are", "because", "been", "before", "being", "but",
            "can", "could", "did", "does", "doing", "don", "down", "each", "for", "from", "get", "got", "had",
            "has", "have", "her", "here", "him", "his", "how", "into", "its", "just", "know", "like", "make",
            "many", "may", "might", "more", "most", "much", "must", "new", "not", "now", "off", "one", "only",
            "other", "our", "out", "over", "own", "please", "said", "same", "she", "should", "some", "such",
            "than", "that", "the", "their", "them", "then", "there", "these", "they", "this", "those",
            "through", "too", "under", "use", "used", "using", "very", "want", "was", "were", "what", "when",
            "where", "which", "while", "who", "why", "will", "with", "would", "you", "your", "case", "class",
            "const", "else", "enum", "false", "func", "function", "import", "int", "let", "nil", "null",
            "print", "private", "public", "return", "self", "static", "string", "struct", "true", "type",
            "var", "void", "com", "edu", "htm", "html", "http", "https", "mailto", "net", "org", "www"};
        QSet<QString> out;
        for (const char* w : list) out.insert(QString::fromLatin1(w));
        return out;
    }();
    return words;
}

QString lowercased(const QString& text) {
    bool ascii = true;
    for (const QChar c : text) ascii = ascii && c.unicode() < 0x80;
    if (ascii) return text.toLower();
    icu::UnicodeString u(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    u.toLower(icu::Locale::getRoot());
    return QString(reinterpret_cast<const QChar*>(u.getBuffer()), u.length());
}

// A run that may become a token: its text as written and whether it holds a letter.
template <typename Emit>
void emitRun(const QString& run, int characters, bool hasLetter, Emit& emit) {
    if (characters < kMinRun || characters > kMaxRun || !hasLetter) return;
    const QString lower = lowercased(run);
    if (stopwords().contains(lower)) return;
    emit(lower, run);
}

// Calls emit(lower, written) for every run of the first `cap` characters that is a token,
// in text order (repeats included).
template <typename Emit>
void scanTokens(const QString& text, qsizetype cap, Emit emit) {
    // ASCII text: every unit is a character, except CR LF, which is one (and ends a run either way).
    bool ascii = true;
    qsizetype end = 0;
    for (qsizetype characters = 0; end < text.size() && characters < cap; ++end, ++characters) {
        const char16_t c = text[end].unicode();
        if (c >= 0x80) { ascii = false; break; }
        if (c == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n') ++end;
    }
    if (ascii && end < text.size() && text[end].unicode() >= 0x80) ascii = false;  // it may join the last character
    if (ascii) {
        qsizetype start = -1;
        bool letter = false;
        for (qsizetype k = 0; k <= end; ++k) {
            const char16_t c = k < end ? text[k].unicode() : u' ';
            const bool isLetter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
            const bool inRun = isLetter || (c >= u'0' && c <= u'9') || c == u'_';
            if (inRun) {
                if (start < 0) { start = k; letter = false; }
                letter = letter || isLetter;
            } else if (start >= 0) {
                emitRun(text.mid(start, k - start), int(k - start), letter, emit);
                start = -1;
            }
        }
        return;
    }
    QString run;
    int characters = 0;
    bool letter = false;
    // Splitting reads only a little past the cap, unless the characters there are long.
    QStringList all = TextUtil::characters(cap > (text.size() - 64) / 4 ? text : text.left(cap * 4 + 64));
    if (all.size() <= cap && text.size() > cap * 4 + 64) all = TextUtil::characters(text);
    if (all.size() > cap) all.erase(all.begin() + cap, all.end());
    for (qsizetype i = 0; i <= all.size(); ++i) {
        bool isLetter = false, inRun = false;
        if (i < all.size()) {
            const QString& g = all[i];
            const UChar32 first = UChar32(g.toUcs4().value(0));
            isLetter = u_hasBinaryProperty(first, UCHAR_ALPHABETIC);
            const bool isNumber = u_getIntPropertyValue(first, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
            inRun = isLetter || isNumber || first == U'_';
        }
        if (inRun) {
            run += all[i];
            ++characters;
            letter = letter || isLetter;
        } else if (characters > 0) {
            emitRun(run, characters, letter, emit);
            run.clear();
            characters = 0;
            letter = false;
        }
    }
}


// Beyond this many clips the cache starts afresh (clips long gone from the history go with it).
constexpr size_t kMaxCachedClips = 25000;

// A clip's distinct tokens, first occurrence first, appended to `out`; gives their count.
quint32 encode(ClipTokenCache& c, const QString& text, std::vector<quint8>& out) {
    ++c.encoded;
    quint32 count = 0;
    QSet<quint32> seen;
    scanTokens(text, kTokenCap, [&](const QString& lower, const QString& written) {
        if (c.addToken(lower, written, out, seen)) ++count;
    });
    return count;
}

// The clip's tokens; `scratch` holds those of a clip without a content hash.
EncodedTokens tokensOf(ClipTokenCache& c, const ClipItem& clip, const QString& text, std::vector<quint8>& scratch) {
    size_t slot = 0;
    quint64 key = 0;
    if (!clip.contentHash.isEmpty()) {
        key = quint64(qHash(clip.contentHash, 0));
        if (!c.recordSlots.empty()) {
            slot = c.findSlot(key);
            if (c.recordSlots[slot] != 0) {
                const ClipRecord& r = c.records[c.recordSlots[slot] - 1];
                if ((r.text.constData() == text.constData() && r.text.size() == text.size()) || r.text == text)
                    return {c.lists.data() + r.begin, r.words};
            }
        }
    }
    scratch.clear();
    const quint32 words = encode(c, text, scratch);
    if (clip.contentHash.isEmpty()) return {scratch.data(), words};
    const quint32 begin = quint32(c.lists.size());
    reserveFor(c.lists, c.lists.size() + scratch.size());
    c.lists.insert(c.lists.end(), scratch.begin(), scratch.end());
    if (!c.recordSlots.empty() && c.recordSlots[slot] != 0) {
        // Another text under the same key: its tokens replace the old ones.
        ClipRecord& r = c.records[c.recordSlots[slot] - 1];
        r.text = text;
        r.begin = begin;
        r.words = words;
    } else {
        c.addRecord(ClipRecord{text, key, begin, words});
    }
    return {c.lists.data() + begin, words};
}

// Drops the records of clips not among `items` (gone from the history, or pinned now), and
// once the texts no kept record uses outnumber those in use, builds the cache anew from the
// kept records: so it holds no more than about twice what the history's clips need.
void forgetAllBut(ClipTokenCache& c, const QList<ClipItem>& items) {
    std::unordered_set<quint64> keys;
    for (const ClipItem& clip : items)
        if (clip.content.asText() && !clip.pinned && !clip.contentHash.isEmpty())
            keys.insert(quint64(qHash(clip.contentHash, 0)));
    // Every clip has its record by now, so no more records than distinct keys are exactly theirs.
    if (c.records.size() > keys.size()) c.retain(keys);
    if (c.records.empty()) {
        const quint64 encoded = c.encoded;
        c = ClipTokenCache{};
        c.encoded = encoded;
        return;
    }
    const quint32 used = c.usedStrings();
    if (c.strings.size() - used > used) c = c.rebuilt();
}

struct Cluster {
    QString key;
    QString title;
    std::vector<int> members;  // ascending positions in the clustered list
};

struct Clusters {
    std::vector<Cluster> groups;
    std::vector<int> singles;
};

// The clips' words as the clustering reads them (see `ClipGroupingScratch::Arrays`).
using ClipWords = ClipGroupingScratch::Arrays;

// Each clip's words, looked up or tokenised into the cache, into `w.sources` (and `w.own`);
// gives their total count.
size_t lookUpWords(ClipTokenCache& c, const QList<ClipItem>& items, const std::vector<qsizetype>& order, ClipWords& w) {
    std::vector<ClipWords::Source>& sources = w.sources;
    std::vector<quint8>& own = w.own;
    std::vector<quint8>& scratch = w.encoded;
    sources.assign(order.size(), {});
    own.clear();
    size_t total = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        const ClipItem& clip = items[order[i]];
        const auto* text = clip.content.asText();
        if (!text) continue;
        const EncodedTokens tokens = tokensOf(c, clip, text->plain, scratch);
        if (clip.contentHash.isEmpty()) {
            sources[i] = {true, own.size(), tokens.words};
            own.insert(own.end(), scratch.begin(), scratch.end());
        } else {
            sources[i] = {false, size_t(tokens.data - c.lists.data()), tokens.words};
        }
        total += tokens.words;
    }
    return total;
}

// Fills, from `w.sources`, each clip's word ids, the written forms that differ from the
// lower-case word as (word, form), and every word's clip count; words in order of first sight
// in this list.
void decodeWords(const ClipTokenCache& c, ClipWords& w, size_t total) {
    const std::vector<ClipWords::Source>& sources = w.sources;
    const std::vector<quint8>& own = w.own;
    const size_t n = sources.size();
    w.freeCount.assign(c.chars.size(), 0);
    w.seen.clear();
    w.wordStart.assign(n + 1, 0);
    w.formStart.assign(n + 1, 0);
    w.clipWords.clear();
    w.clipWords.reserve(total);
    w.clipForms.clear();
    for (size_t i = 0; i < n; ++i) {
        w.wordStart[i] = quint32(w.clipWords.size());
        w.formStart[i] = quint32(w.clipForms.size());
        const quint8* p = (sources[i].own ? own.data() : c.lists.data()) + sources[i].begin;
        for (quint32 k = 0; k < sources[i].words; ++k) {
            const quint32 v = takeVarint(p);
            const quint32 word = v >> 2;
            if (w.freeCount[word]++ == 0) w.seen.push_back(word);
            w.clipWords.push_back(word);
            switch (v & 3) {
            case kCapitalized: w.clipForms.emplace_back(word, kCapitalizedForm); break;
            case kCapitals: w.clipForms.emplace_back(word, kCapitalsForm); break;
            case kOtherCasing: w.clipForms.emplace_back(word, takeVarint(p)); break;
            default: break;
            }
        }
    }
    w.wordStart[n] = quint32(w.clipWords.size());
    w.formStart[n] = quint32(w.clipForms.size());
}

// The form clip `i` first wrote `word` in (a clip holds a word once).
quint32 formIn(const ClipWords& w, size_t i, quint32 word) {
    quint32 form = word;
    for (quint32 f = w.formStart[i]; f < w.formStart[i + 1]; ++f)
        if (w.clipForms[f].first == word) form = w.clipForms[f].second;
    return form;
}

// Each word's clips in ascending position, flat, into `w.wordClips`; words in order of first
// sight. Only the words seen get their `wordFirst` and `wordCount`, and only those are read.
void invert(ClipWords& w) {
    if (w.wordFirst.size() < w.freeCount.size()) {
        w.wordFirst.resize(w.freeCount.size());
        w.wordCount.resize(w.freeCount.size());
    }
    // Filled from the back, so `wordFirst` ends at each word's first slot.
    quint32 running = 0;
    for (const quint32 word : w.seen) {
        w.wordCount[word] = quint32(w.freeCount[word]);
        running += w.wordCount[word];
        w.wordFirst[word] = running;
    }
    w.wordClips.resize(running);
    for (size_t i = w.wordStart.size() - 1; i-- > 0;)
        for (quint32 k = w.wordStart[i]; k < w.wordStart[i + 1]; ++k)
            w.wordClips[--w.wordFirst[w.clipWords[k]]] = int(i);
}

// The words that may still make a group, the one with the most free clips first; then more
// characters, then code-point order (both in the word's tie place), then first sight.
// Only words of at least `threshold` clips are in the heap; the others wait (by first sight)
// until no word of the heap has that many free clips any more. Most words hold a few clips,
// and most of those are taken by then.
class CandidateQueue {
public:
    CandidateQueue(const std::vector<int>& freeCount, const std::vector<quint32>& seen, const std::vector<quint32>& tie)
        : m_freeCount(freeCount), m_seen(seen), m_tie(tie) {
        int most = 0;
        for (const quint32 word : seen) most = std::max(most, freeCount[word]);
        m_threshold = std::max(2, most / 8);
        for (size_t k = 0; k < seen.size(); ++k) {
            const int count = freeCount[seen[k]];
            if (count >= m_threshold) m_heap.push_back({count, tie[seen[k]], quint32(k), seen[k]});
            else if (count >= 2) m_waiting.push_back(quint32(k));
        }
        std::make_heap(m_heap.begin(), m_heap.end());
    }

    // The word that takes its free clips next, or none. Counts only fall, so an entry whose
    // count is out of date is pushed back with its present count.
    std::optional<quint32> next() {
        for (;;) {
            if (m_heap.empty()) {
                if (m_waiting.empty()) return std::nullopt;
                lowerThreshold(m_threshold / 4);
                continue;
            }
            const Candidate top = m_heap.front();
            const int now = m_freeCount[top.word];
            if (now == top.count && now < m_threshold) {
                // A waiting word may hold as many free clips: let those in first.
                lowerThreshold(std::min(m_threshold / 4, now));
                continue;
            }
            std::pop_heap(m_heap.begin(), m_heap.end());
            m_heap.pop_back();
            if (now == top.count) return top.word;
            if (now < 2) --m_dead;
            if (now >= 2) {
                m_heap.push_back({now, top.tie, top.first, top.word});
                std::push_heap(m_heap.begin(), m_heap.end());
            }
        }
    }

    // A word of the heap was left with fewer than 2 free clips.
    void fell() { ++m_dead; }

    // After the word `next` gave took its clips: once half the entries are of words left with
    // fewer than 2 free clips, the heap is made afresh from the present counts without them
    // (most words end so, and popping each costs more).
    void took() {
        --m_dead;  // the chosen word's own, popped already
        if (m_dead * 2 <= qsizetype(m_heap.size())) return;
        size_t kept = 0;
        for (const Candidate& e : m_heap)
            if (m_freeCount[e.word] >= 2) m_heap[kept++] = {m_freeCount[e.word], e.tie, e.first, e.word};
        m_heap.resize(kept);
        std::make_heap(m_heap.begin(), m_heap.end());
        m_dead = 0;
    }

private:
    struct Candidate {
        int count;
        quint32 tie;
        quint32 first;
        quint32 word;
        bool operator<(const Candidate& o) const {
            if (count != o.count) return count < o.count;
            if (tie != o.tie) return tie > o.tie;
            return first > o.first;
        }
    };

    void lowerThreshold(int to) {
        m_threshold = std::max(2, to);
        size_t kept = 0;
        for (const quint32 k : m_waiting) {
            const int count = m_freeCount[m_seen[k]];
            if (count >= m_threshold) m_heap.push_back({count, m_tie[m_seen[k]], k, m_seen[k]});
            else if (count >= 2) m_waiting[kept++] = k;
        }
        m_waiting.resize(kept);
        std::make_heap(m_heap.begin(), m_heap.end());
    }

    const std::vector<int>& m_freeCount;
    const std::vector<quint32>& m_seen;
    const std::vector<quint32>& m_tie;
    std::vector<Candidate> m_heap;
    std::vector<quint32> m_waiting;
    int m_threshold = 2;
    qsizetype m_dead = 0;
};

// The written form of `word` with the most clips among `casings` (form id -> clips); on a tie
// the first in code-point order.
QString modalForm(const ClipTokenCache& c, quint32 word, const std::vector<std::pair<quint32, int>>& casings) {
    auto best = casings.begin();
    std::string bestText = c.formText(word, best->first);
    for (auto it = casings.begin() + 1; it != casings.end(); ++it) {
        if (it->second < best->second) continue;
        std::string text = c.formText(word, it->first);
        if (it->second > best->second || text < bestText) {
            best = it;
            bestText = std::move(text);
        }
    }
    return QString::fromUtf8(bestText.data(), qsizetype(bestText.size()));
}

// The greedy clustering: the word with the most free clips takes them, until no word has two.
Clusters takeGroups(const ClipTokenCache& c, ClipWords& w, const ClipGrouping::Titles& titles) {
    const size_t n = w.wordStart.size() - 1;
    CandidateQueue queue(w.freeCount, w.seen, c.tie);
    std::vector<char>& assigned = w.assigned;
    assigned.assign(n, 0);
    Clusters out;
    std::vector<std::pair<quint32, int>> casings;  // form id -> clips
    while (const std::optional<quint32> next = queue.next()) {
        const quint32 word = *next;
        Cluster group;
        group.key = QStringLiteral("kw:") + c.strings.text(word);
        group.members.reserve(size_t(w.freeCount[word]));
        casings.clear();
        for (quint32 k = w.wordFirst[word]; k < w.wordFirst[word] + w.wordCount[word]; ++k) {
            const int i = w.wordClips[k];
            const quint32 form = formIn(w, size_t(i), word);
            const auto counted = std::find_if(casings.begin(), casings.end(), [&](const auto& e) { return e.first == form; });
            if (counted == casings.end()) casings.emplace_back(form, 1);
            else ++counted->second;
            if (assigned[size_t(i)]) continue;
            assigned[size_t(i)] = 1;
            group.members.push_back(i);
            for (quint32 f = w.wordStart[size_t(i)]; f < w.wordStart[size_t(i) + 1]; ++f)
                if (--w.freeCount[w.clipWords[f]] == 1) queue.fell();
        }
        queue.took();
        if (const auto remembered = titles.constFind(group.key); remembered != titles.constEnd())
            group.title = remembered.value();
        else
            group.title = modalForm(c, word, casings);
        out.groups.push_back(std::move(group));
    }
    for (size_t i = 0; i < n; ++i)
        if (!assigned[i]) out.singles.push_back(int(i));
    return out;
}

// The keyword clustering of items[order[0]], items[order[1]], ...; positions are into `order`.
Clusters keywordClusters(const QList<ClipItem>& items, const std::vector<qsizetype>& order,
                         const ClipGrouping::Titles& titles, HistorySearchCaches& caches, ClipWords& words) {
    QMutexLocker lock(&caches.wordsLock());
    ClipTokenCache& c = caches.words();
    // Ids stay valid for the whole call: the cache only starts afresh between calls.
    if (c.records.size() >= kMaxCachedClips) c = ClipTokenCache{};
    const quint64 encodedBefore = c.encoded;
    const size_t total = lookUpWords(c, items, order, words);
    c.rank();
    // While every clip's words are cached the interner's lookup table is not needed.
    if (c.encoded == encodedBefore) c.strings.releaseIndex();
    decodeWords(c, words, total);
    invert(words);
    return takeGroups(c, words, titles);
}

}  // namespace

namespace ClipGrouping {

Row Row::header(ClipGroup g, bool expanded) {
    Row r;
    r.kind = Kind::header;
    r.group = std::move(g);
    r.expanded = expanded;
    return r;
}

Row Row::member(ClipItem clip, QString groupKey) {
    Row r;
    r.kind = Kind::member;
    r.clip = std::move(clip);
    r.groupKey = std::move(groupKey);
    return r;
}

Row Row::single(ClipItem clip) {
    Row r;
    r.kind = Kind::single;
    r.clip = std::move(clip);
    return r;
}

QString Row::id() const {
    switch (kind) {
    case Kind::header: return QStringLiteral("group:") + group.key;
    case Kind::member: return QStringLiteral("member:") + idText(clip.id);
    case Kind::single: break;
    }
    return QStringLiteral("clip:") + idText(clip.id);
}

const ClipItem& Row::item() const { return kind == Kind::header ? group.items.front() : clip; }

qsizetype warmCache(const QList<ClipItem>& items, HistorySearchCaches& caches) {
    constexpr qsizetype kChunk = 64;
    qsizetype tokenised = 0;
    std::vector<quint8> scratch;
    size_t kept = 0;  // clips with a record
    // A history too large for the cache would start it afresh within each pass: then only its
    // newest clips are read ahead, and nothing is dropped (the cache's own limit does that).
    constexpr size_t kMostAhead = kMaxCachedClips / 2;
    bool whole = true;
    for (qsizetype from = 0; from < items.size() && whole; from += kChunk) {
        QMutexLocker lock(&caches.wordsLock());
        ClipTokenCache& c = caches.words();
        if (c.records.size() >= kMaxCachedClips) c = ClipTokenCache{};
        const quint64 before = c.encoded;
        for (qsizetype i = from; i < std::min(items.size(), from + kChunk); ++i) {
            const ClipItem& clip = items[i];
            const auto* text = clip.content.asText();
            // Pinned clips are never clustered; a clip without a content hash is never kept
            // (`organize` reads it each time).
            if (!text || clip.pinned || clip.contentHash.isEmpty()) continue;
            if (kept == kMostAhead) {
                whole = false;
                break;
            }
            ++kept;
            scratch.clear();
            tokensOf(c, clip, text->plain, scratch);
        }
        tokenised += qsizetype(c.encoded - before);
    }
    QMutexLocker lock(&caches.wordsLock());
    ClipTokenCache& c = caches.words();
    c.rank();
    // Every clip has its record by now, so no more records than clips are exactly theirs
    // (clips of equal content share one).
    if (whole) forgetAllBut(c, items);
    return tokenised;
}

qsizetype cachedClips(HistorySearchCaches& caches) {
    QMutexLocker lock(&caches.wordsLock());
    return qsizetype(caches.words().records.size());
}

qsizetype cachedWords(HistorySearchCaches& caches) {
    QMutexLocker lock(&caches.wordsLock());
    return qsizetype(caches.words().strings.size());
}

qint64 cacheBytes(HistorySearchCaches& caches) {
    QMutexLocker lock(&caches.wordsLock());
    // The clip texts are the history's own, shared, and not counted.
    return caches.words().bytes();
}

QString idText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

std::optional<QString> structuralKey(const ClipItem& clip) {
    if (!clip.kind) return std::nullopt;
    if (*clip.kind == ClipKind::image) return QStringLiteral("image");
    const auto* text = clip.content.asText();
    if (!text) return std::nullopt;
    if (*clip.kind == ClipKind::email) {
        const QString trimmed = TextUtil::trimmedWhitespaceAndNewlines(text->plain);
        const qsizetype at = trimmed.lastIndexOf(QLatin1Char('@'));
        if (at < 0) return std::nullopt;
        const QString domain = lowercased(trimmed.mid(at + 1));
        if (domain.isEmpty()) return std::nullopt;
        return QStringLiteral("email:") + domain;
    }
    if (*clip.kind == ClipKind::url) {
        if (text->plain.size() > kMaxLinkBytes || text->plain.toUtf8().size() > kMaxLinkBytes) return std::nullopt;
        const QString trimmed = TextUtil::trimmedWhitespaceAndNewlines(text->plain);
        const QString lower = lowercased(trimmed);
        if (!lower.startsWith(QLatin1String("http://")) && !lower.startsWith(QLatin1String("https://")))
            return std::nullopt;
        for (const char32_t c : trimmed.toStdU32String())
            if (TextUtil::isWhitespaceOrNewline(c)) return std::nullopt;
        const QUrl url(trimmed, QUrl::StrictMode);
        if (!url.isValid() || url.isRelative()) return std::nullopt;
        QString host = lowercased(url.host());
        if (host.isEmpty()) return std::nullopt;
        if (host.startsWith(QLatin1String("www."))) host = host.mid(4);
        return QStringLiteral("url:") + host;
    }
    return std::nullopt;
}

QMap<QString, QString> tokens(const QString& text, qsizetype cap) {
    QMap<QString, QString> out;
    scanTokens(text, cap, [&](const QString& lower, const QString& written) {
        if (!out.contains(lower)) out.insert(lower, written);
    });
    return out;
}

QList<Entry> organize(const QList<ClipItem>& items, const Titles& titles, HistorySearchCaches& caches) {
    ClipGroupingScratch::Arrays arrays;
    return organize(items, titles, caches, arrays);
}

QList<Entry> organize(const QList<ClipItem>& items, const Titles& titles, HistorySearchCaches& caches,
                      ClipGroupingScratch::Arrays& arrays) {
    // Clips are handled by their place in `items` and copied once, into the result.
    std::vector<qsizetype> pinned;
    std::vector<qsizetype> remainder;
    QList<QString> bucketOrder;
    QHash<QString, std::vector<qsizetype>> buckets;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const ClipItem& clip = items[i];
        if (clip.pinned) {
            pinned.push_back(i);
            continue;
        }
        const auto key = structuralKey(clip);
        if (!key) {
            remainder.push_back(i);
            continue;
        }
        auto it = buckets.find(*key);
        if (it == buckets.end()) {
            it = buckets.insert(*key, {});
            bucketOrder.append(*key);
        }
        it->push_back(i);
    }

    const auto group = [&](QString key, QString title, qsizetype size, const auto& at) {
        ClipGroup g{std::move(key), std::move(title), {}};
        g.items.reserve(size);
        for (qsizetype k = 0; k < size; ++k) g.items.append(items[at(k)]);
        return Entry::group(std::move(g));
    };

    std::vector<std::pair<qsizetype, Entry>> placed;
    for (const QString& key : bucketOrder) {
        const std::vector<qsizetype>& bucket = buckets[key];
        if (bucket.size() < 2) {
            remainder.insert(remainder.end(), bucket.begin(), bucket.end());
            continue;
        }
        QString title;
        if (const auto t = titles.constFind(key); t != titles.constEnd()) title = t.value();
        else if (key == QLatin1String("image")) title = QStringLiteral("Images");
        else if (key.startsWith(QLatin1String("url:"))) title = key.mid(4);
        else title = QStringLiteral("@") + key.mid(6);
        placed.emplace_back(bucket.front(), group(key, std::move(title), qsizetype(bucket.size()),
                                                  [&](qsizetype k) { return bucket[size_t(k)]; }));
    }
    std::sort(remainder.begin(), remainder.end());

    Clusters clusters = keywordClusters(items, remainder, titles, caches, arrays);
    placed.reserve(placed.size() + clusters.groups.size() + clusters.singles.size());
    for (Cluster& g : clusters.groups) {
        const auto at = [&](qsizetype k) { return remainder[size_t(g.members[size_t(k)])]; };
        placed.emplace_back(at(0), group(std::move(g.key), std::move(g.title), qsizetype(g.members.size()), at));
    }
    for (const int i : clusters.singles) placed.emplace_back(remainder[size_t(i)], Entry::single(items[remainder[size_t(i)]]));
    // Every clip lies in exactly one entry, so places are distinct.
    std::sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    QList<Entry> out;
    out.reserve(qsizetype(pinned.size() + placed.size()));
    for (const qsizetype i : pinned) out.append(Entry::single(items[i]));
    for (auto& [at, entry] : placed) out.append(std::move(entry));
    return out;
}

QList<Row> rows(const QList<Entry>& entries, const QSet<QString>& expanded, bool forceExpanded) {
    std::vector<char> open(size_t(entries.size()), 0);
    qsizetype count = 0;
    for (qsizetype e = 0; e < entries.size(); ++e) {
        ++count;
        if (const ClipGroup* group = entries[e].asGroup()) {
            open[size_t(e)] = forceExpanded || expanded.contains(group->key);
            if (open[size_t(e)]) count += group->items.size();
        }
    }
    QList<Row> out;
    out.reserve(count);
    // Each row's clip is copied straight into place (a default one assigned costs twice that).
    for (qsizetype e = 0; e < entries.size(); ++e) {
        if (const ClipItem* clip = entries[e].asSingle()) {
            out.emplaceBack(Row{Row::Kind::single, {}, false, *clip, {}});
            continue;
        }
        const ClipGroup& group = *entries[e].asGroup();
        out.emplaceBack(Row{Row::Kind::header, group, bool(open[size_t(e)]), {}, {}});
        if (!open[size_t(e)]) continue;
        for (const ClipItem& clip : group.items) out.emplaceBack(Row{Row::Kind::member, {}, false, clip, group.key});
    }
    return out;
}

Titles titles(const QList<Entry>& entries) {
    Titles out;
    for (const Entry& entry : entries)
        if (const ClipGroup* g = entry.asGroup()) out.insert(g->key, g->title);
    return out;
}

}  // namespace ClipGrouping
