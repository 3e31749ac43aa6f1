#pragma once

#include "Base/CompactGrowth.h"
#include "Base/TextUtil.h"
#include "Clipboard/WordInterner.h"

#include <QSet>
#include <QString>

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// The grouping's per-clip token cache: words interned once, each clip's tokens kept by content
// hash, encoded compactly. Not thread-safe; the grouping locks it.
namespace ClipTokens {

inline void putVarint(std::vector<quint8>& out, quint32 v) {
    while (v >= 0x80) {
        out.push_back(quint8(v | 0x80));
        v >>= 7;
    }
    out.push_back(quint8(v));
}

inline quint32 takeVarint(const quint8*& p) {
    quint32 v = 0;
    int shift = 0;
    while (*p & 0x80) {
        v |= quint32(*p++ & 0x7F) << shift;
        shift += 7;
    }
    return v | (quint32(*p++) << shift);
}

// How a token was first written, beside its lower-case form: the same, ASCII with a capital
// first letter, ASCII in capitals, or otherwise (then the written form is interned).
constexpr quint32 kSameCasing = 0, kCapitalized = 1, kCapitals = 2, kOtherCasing = 3;
// A written form in a clip's list: the lower-case word's id, an interned form's id, or one of these.
constexpr quint32 kCapitalizedForm = 0xFFFFFFFF, kCapitalsForm = 0xFFFFFFFE;

inline quint32 casingOf(const QString& lower, const QString& written) {
    if (written == lower) return kSameCasing;
    if (written.size() != lower.size()) return kOtherCasing;
    bool capitalized = true, capitals = true;
    for (qsizetype k = 0; k < written.size(); ++k) {
        const char16_t w = written[k].unicode(), l = lower[k].unicode();
        if (w >= 0x80 || l >= 0x80) return kOtherCasing;
        const char16_t upper = l >= u'a' && l <= u'z' ? char16_t(l - 0x20) : l;
        capitals = capitals && w == upper;
        capitalized = capitalized && w == (k == 0 ? upper : l);
    }
    return capitalized ? kCapitalized : capitals ? kCapitals : kOtherCasing;
}

// One clip's tokens: its distinct lower-case words, first occurrence first, each as
// varint(id * 4 + casing), followed by varint(form id) for kOtherCasing.
struct ClipRecord {
    QString text;       // shares the clip's own text; checked on every use
    quint64 key = 0;    // hash of the content hash
    quint32 begin = 0;  // in ClipTokenCache::lists
    quint32 words = 0;
};

struct EncodedTokens {
    const quint8* data = nullptr;
    quint32 words = 0;
};

constexpr quint8 kNormalizedBit = 0x80;  // in ClipTokenCache::chars: the word's NFC form differs


struct ClipTokenCache {
    // The text after canonical normalisation.
    static QString nfcForm(const QString& text);

    WordInterner strings;   // lower-case words and written forms alike
    std::vector<quint8> chars;  // by id: a lower-case word's character count (| kNormalizedBit); 0 for forms
    std::vector<quint32> tie;   // by id: a lower-case word's place in the tie order; equal places tie
    quint32 places = 0;             // distinct places so far
    std::vector<quint32> unranked;  // lower-case words not placed yet
    std::unordered_map<quint32, std::string> normalized;  // NFC form (UTF-8) where it differs
    std::vector<ClipRecord> records;
    std::vector<quint32> recordSlots;  // record index + 1, 0 for an empty slot; a power of two long
    std::vector<quint8> lists;
    quint64 encoded = 0;  // texts tokenised so far

    quint32 intern(QStringView s) {
        const quint32 id = strings.intern(s);
        if (id >= chars.size()) {
            reserveFor(chars, size_t(id) + 1);
            chars.resize(size_t(id) + 1, 0);
        }
        return id;
    }

    quint32 internWord(const QString& lower) {
        const quint32 id = intern(lower);
        if (chars[id] != 0) return id;
        chars[id] = quint8(std::min<qsizetype>(TextUtil::characterCount(lower), 0x7F));
        const std::string_view bytes = strings.utf8(id);
        // Only text with a code point from U+0300 up (a lead byte from 0xCC) can change under NFC.
        if (std::any_of(bytes.begin(), bytes.end(), [](char b) { return quint8(b) >= 0xCC; })) {
            const QString nfc = nfcForm(lower);
            if (nfc != lower) {
                const QByteArray utf8 = nfc.toUtf8();
                normalized.emplace(id, std::string(utf8.constData(), size_t(utf8.size())));
                chars[id] |= kNormalizedBit;
            }
        }
        unranked.push_back(id);
        return id;
    }

    // The written form `form` of the lower-case word `word`, in UTF-8.
    std::string formText(quint32 word, quint32 form) const {
        if (form != kCapitalizedForm && form != kCapitalsForm) return std::string(strings.utf8(form));
        std::string out(strings.utf8(word));
        for (size_t k = 0; k < (form == kCapitalizedForm ? std::min<size_t>(1, out.size()) : out.size()); ++k)
            if (out[k] >= 'a' && out[k] <= 'z') out[k] = char(out[k] - 0x20);
        return out;
    }

    std::string_view orderKey(quint32 id) const {
        if (chars[id] & kNormalizedBit) return normalized.at(id);
        return strings.utf8(id);
    }

    // More characters first, then code-point order after canonical normalisation (UTF-8
    // compares bytewise in code-point order).
    bool tieBefore(quint32 a, quint32 b) const {
        const int ca = chars[a] & ~kNormalizedBit, cb = chars[b] & ~kNormalizedBit;
        if (ca != cb) return ca > cb;
        return orderKey(a) < orderKey(b);
    }

    // Places the words interned since the last call in the tie order.
    void rank() {
        if (unranked.empty()) return;
        const auto before = [this](quint32 a, quint32 b) { return tieBefore(a, b); };
        std::sort(unranked.begin(), unranked.end(), before);
        // The words placed before, in their order, counted out by place (equal places stay equal).
        std::vector<char> fresh(chars.size(), 0);
        for (const quint32 id : unranked) fresh[id] = 1;
        std::vector<quint32> start(size_t(places) + 1, 0);
        for (quint32 id = 0; id < tie.size(); ++id)
            if (chars[id] != 0 && !fresh[id]) ++start[tie[id] + 1];
        for (size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1];
        std::vector<quint32> ranked(start.back());
        for (quint32 id = 0; id < tie.size(); ++id)
            if (chars[id] != 0 && !fresh[id]) ranked[start[tie[id]]++] = id;
        std::vector<quint32> merged;
        merged.reserve(ranked.size() + unranked.size());
        std::merge(ranked.begin(), ranked.end(), unranked.begin(), unranked.end(), std::back_inserter(merged), before);
        std::vector<quint32>().swap(unranked);
        reserveFor(tie, chars.size());
        tie.resize(chars.size(), 0);
        quint32 place = 0;
        for (size_t k = 0; k < merged.size(); ++k) {
            if (k > 0 && tieBefore(merged[k - 1], merged[k])) ++place;
            tie[merged[k]] = place;
        }
        places = merged.empty() ? 0 : place + 1;
    }

    size_t findSlot(quint64 key) const {
        const size_t mask = recordSlots.size() - 1;
        size_t at = size_t(key) & mask;
        while (recordSlots[at] != 0 && records[recordSlots[at] - 1].key != key) at = (at + 1) & mask;
        return at;
    }

    void addRecord(ClipRecord record) {
        if ((records.size() + 1) * 2 > recordSlots.size()) {
            recordSlots.assign(std::max<size_t>(64, recordSlots.size() * 2), 0);
            for (size_t r = 0; r < records.size(); ++r) recordSlots[findSlot(records[r].key)] = quint32(r + 1);
        }
        reserveFor(records, records.size() + 1);
        records.push_back(std::move(record));
        recordSlots[findSlot(records.back().key)] = quint32(records.size());
    }

    // Adds one token of a clip's text to its list `out`, unless its word is in `seen` (the
    // clip's words so far); gives whether it was added.
    bool addToken(const QString& lower, const QString& written, std::vector<quint8>& out, QSet<quint32>& seen) {
        const quint32 id = internWord(lower);
        if (seen.contains(id)) return false;
        seen.insert(id);
        const quint32 casing = casingOf(lower, written);
        putVarint(out, id * 4 + casing);
        if (casing == kOtherCasing) putVarint(out, intern(written));
        return true;
    }

    // Keeps only the records whose key is in `keys`, their word lists packed anew; word ids stay.
    void retain(const std::unordered_set<quint64>& keys) {
        std::vector<ClipRecord> kept;
        std::vector<quint8> packed;
        for (ClipRecord& r : records) {
            if (!keys.count(r.key)) continue;
            const quint8* p = lists.data() + r.begin;
            for (quint32 k = 0; k < r.words; ++k)
                if ((takeVarint(p) & 3) == kOtherCasing) takeVarint(p);
            const quint32 begin = quint32(packed.size());
            packed.insert(packed.end(), static_cast<const quint8*>(lists.data() + r.begin), p);
            r.begin = begin;
            kept.push_back(std::move(r));
        }
        lists = std::move(packed);
        lists.shrink_to_fit();
        records.clear();
        recordSlots.clear();
        for (ClipRecord& r : kept) addRecord(std::move(r));
    }

    // How many of the interned texts (words and written forms) the records use.
    quint32 usedStrings() const {
        std::vector<char> used(strings.size(), 0);
        quint32 count = 0;
        const auto mark = [&](quint32 id) {
            if (!used[id]) ++count;
            used[id] = 1;
        };
        for (const ClipRecord& r : records) {
            const quint8* p = lists.data() + r.begin;
            for (quint32 k = 0; k < r.words; ++k) {
                const quint32 v = takeVarint(p);
                mark(v >> 2);
                if ((v & 3) == kOtherCasing) mark(takeVarint(p));
            }
        }
        return count;
    }

    // The same records over a cache that holds only the texts they use. Word ids change; the
    // tie order does not, as it follows from the words themselves.
    ClipTokenCache rebuilt() const {
        ClipTokenCache fresh;
        fresh.encoded = encoded;
        constexpr quint32 kNone = 0xFFFFFFFF;
        std::vector<quint32> moved(strings.size(), kNone);
        const auto carry = [&](quint32 id, bool word) {
            if (moved[id] == kNone) {
                const QString text = strings.text(id);
                moved[id] = word ? fresh.internWord(text) : fresh.intern(text);
            }
            return moved[id];
        };
        std::vector<quint8> list;
        for (const ClipRecord& r : records) {
            list.clear();
            const quint8* p = lists.data() + r.begin;
            for (quint32 k = 0; k < r.words; ++k) {
                const quint32 v = takeVarint(p);
                putVarint(list, carry(v >> 2, true) * 4 + (v & 3));
                if ((v & 3) == kOtherCasing) putVarint(list, carry(takeVarint(p), false));
            }
            const quint32 begin = quint32(fresh.lists.size());
            fresh.lists.insert(fresh.lists.end(), list.begin(), list.end());
            fresh.addRecord(ClipRecord{r.text, r.key, begin, r.words});
        }
        fresh.lists.shrink_to_fit();
        fresh.rank();
        return fresh;
    }

    qint64 bytes() const {
        qint64 total = strings.bytes() +
                       qint64(chars.capacity() + tie.capacity() * sizeof(quint32) + unranked.capacity() * sizeof(quint32));
        for (const auto& [id, nfc] : normalized) total += 48 + qint64(nfc.capacity());  // node and text
        total += qint64(records.capacity() * sizeof(ClipRecord) + recordSlots.capacity() * sizeof(quint32) +
                        lists.capacity());
        return total;
    }
};

}  // namespace ClipTokens
