#include "Clipboard/TextSignatureCache.h"

#include <algorithm>
#include <bit>
#include <mutex>
#include <vector>

namespace {

struct Slot {
    QString text;  // shares the buffer the signature was built from, so it stays unchanged; null when free
    TextSignature signature;
};

// An open-addressed table keyed by the text's buffer: a lookup reads one slot and the bits.
class Table {
public:
    const TextSignature* find(const QString& text) const {
        if (m_slots.empty()) return nullptr;
        for (size_t i = indexOf(text.constData());; i = (i + 1) & (m_slots.size() - 1)) {
            const Slot& s = m_slots[i];
            if (!s.text.data_ptr().isMutable()) return nullptr;
            if (s.text.data_ptr().isSharedWith(text.data_ptr()) && s.text.constData() == text.constData() &&
                s.text.size() == text.size())
                return &s.signature;
        }
    }

    void prefetch(const QString& text) const {
        if (!m_slots.empty()) __builtin_prefetch(&m_slots[indexOf(text.constData())]);
    }

    void insert(const QString& text, TextSignature signature) {
        if ((m_count + 1) * 2 > m_slots.size()) rebuild(std::max<size_t>(64, m_slots.size() * 2), false);
        place(Slot{text, std::move(signature)});
        ++m_count;
    }

    // Drops the entries whose text only the table still holds.
    void sweep() { rebuild(m_slots.size(), true); }

    size_t count() const { return m_count; }
    qint64 bytes() const {
        qint64 total = qint64(m_slots.size() * sizeof(Slot));
        for (const Slot& s : m_slots)
            if (!s.signature.isEmpty()) total += s.signature.bytes() + 16;  // and the allocation's header
        return total;
    }
    void clear() { *this = Table{}; }

private:
    size_t indexOf(const QChar* key) const {
        return size_t((quint64(quintptr(key)) >> 4) * 0x9E3779B97F4A7C15ull >> m_shift) & (m_slots.size() - 1);
    }
    void place(Slot&& slot) {
        size_t i = indexOf(slot.text.constData());
        while (m_slots[i].text.data_ptr().isMutable()) i = (i + 1) & (m_slots.size() - 1);
        m_slots[i] = std::move(slot);
    }
    void rebuild(size_t capacity, bool dropUnshared) {
        std::vector<Slot> old(capacity);
        old.swap(m_slots);
        m_shift = 64 - std::countr_zero(capacity);
        m_count = 0;
        for (Slot& s : old) {
            if (!s.text.data_ptr().isMutable() || (dropUnshared && !s.text.data_ptr().isShared())) continue;
            place(std::move(s));
            ++m_count;
        }
    }

    std::vector<Slot> m_slots;  // a power of two, at most half full
    int m_shift = 64;
    size_t m_count = 0;
};

// A sweep comes about every fourth pass over the table; past this many entries it starts
// afresh whatever they hold.
constexpr size_t kMaxEntries = 100000;

}  // namespace

struct TextSignatureCache::State {
    std::mutex mutex;
    Table table;
    size_t lookupsSinceSweep = 0;

    void sweepIfDue(size_t lookups = 1) {
        lookupsSinceSweep += lookups;
        if (lookupsSinceSweep < std::max<size_t>(4096, 4 * table.count())) return;
        lookupsSinceSweep = 0;
        table.sweep();
        if (table.count() > kMaxEntries) table.clear();
    }
};

namespace {

using Cache = TextSignatureCache::State;

bool needsSignature(const QString& text) { return text.size() >= TextSignatureCache::kMinLength && text.data_ptr().isMutable(); }

void insertBuilt(Cache& c, const QString& text, TextSignature built) {
    std::lock_guard lock(c.mutex);
    if (!c.table.find(text)) c.table.insert(text, std::move(built));
}

}  // namespace

TextSignatureCache::TextSignatureCache() : m_state(std::make_unique<State>()) {}

TextSignatureCache::~TextSignatureCache() = default;

bool TextSignatureCache::mayContain(const QString& text, const TextSignature::Query& query) {
    if (query.empty() || !needsSignature(text)) return true;
    Cache& c = *m_state;
    {
        std::lock_guard lock(c.mutex);
        c.sweepIfDue();
        if (const TextSignature* known = c.table.find(text)) return known->mayContain(query);
    }
    // Built without the lock: a long text must not hold up another thread's search.
    TextSignature built = TextSignature::of(text);
    const bool may = built.mayContain(query);
    insertBuilt(c, text, std::move(built));
    return may;
}

std::vector<bool> TextSignatureCache::mayContainEach(const std::vector<const QString*>& texts,
                                                     const TextSignature::Query& query) {
    std::vector<bool> out(texts.size(), true);
    if (query.empty()) return out;
    Cache& c = *m_state;
    std::vector<size_t> unknown;
    {
        std::lock_guard lock(c.mutex);
        c.sweepIfDue(texts.size());  // before the lookups: a sweep moves the entries
        // Three steps apart: the slot is fetched, then its bits, then they are read.
        constexpr size_t kAhead = 8;
        const TextSignature* found[2 * kAhead] = {};  // by index modulo its size: written and read kAhead apart
        const auto wanted = [&](size_t i) { return texts[i] && needsSignature(*texts[i]); };
        for (size_t i = 0; i < texts.size() + 2 * kAhead; ++i) {
            if (i < texts.size() && wanted(i)) c.table.prefetch(*texts[i]);
            if (i >= kAhead && i - kAhead < texts.size()) {
                const size_t j = i - kAhead;
                const TextSignature*& slot = found[j % (2 * kAhead)];
                slot = wanted(j) ? c.table.find(*texts[j]) : nullptr;
                if (slot) slot->prefetch(query);
            }
            if (i >= 2 * kAhead) {
                const size_t j = i - 2 * kAhead;
                if (const TextSignature* known = found[j % (2 * kAhead)]) out[j] = known->mayContain(query);
                else if (wanted(j)) unknown.push_back(j);
            }
        }
    }
    for (const size_t j : unknown) {
        TextSignature built = TextSignature::of(*texts[j]);
        out[j] = built.mayContain(query);
        insertBuilt(c, *texts[j], std::move(built));
    }
    return out;
}

qsizetype TextSignatureCache::warm(const std::vector<const QString*>& texts) {
    constexpr size_t kChunk = 64;
    Cache& c = *m_state;
    qsizetype built = 0;
    size_t wanted = 0;  // texts that need a signature: with equal buffers counted again, a bound
    std::vector<size_t> missing;
    for (size_t from = 0; from < texts.size(); from += kChunk) {
        const size_t to = std::min(texts.size(), from + kChunk);
        missing.clear();
        {
            std::lock_guard lock(c.mutex);
            for (size_t i = from; i < to; ++i) {
                if (!texts[i] || !needsSignature(*texts[i])) continue;
                ++wanted;
                if (!c.table.find(*texts[i])) missing.push_back(i);
            }
        }
        // Built without the lock, as a search builds them.
        for (const size_t i : missing) {
            insertBuilt(c, *texts[i], TextSignature::of(*texts[i]));
            ++built;
        }
    }
    // Only entries beyond those of the texts given can be of texts gone.
    std::lock_guard lock(c.mutex);
    if (c.table.count() > wanted) {
        c.table.sweep();
        c.lookupsSinceSweep = 0;
    }
    return built;
}

qint64 TextSignatureCache::bytes() {
    Cache& c = *m_state;
    std::lock_guard lock(c.mutex);
    return c.table.bytes();
}

qsizetype TextSignatureCache::size() {
    Cache& c = *m_state;
    std::lock_guard lock(c.mutex);
    return qsizetype(c.table.count());
}
