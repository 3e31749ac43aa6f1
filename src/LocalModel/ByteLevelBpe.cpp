#include "LocalModel/ByteLevelBpe.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace {

constexpr std::size_t kCacheCap = 50000;
// Pre-tokens longer than this are not worth keeping: they rarely repeat.
constexpr std::size_t kCacheMaxBytes = 64;

bool printsAsItself(int b) { return (b >= 33 && b <= 126) || (b >= 161 && b <= 172) || (b >= 174 && b <= 255); }

struct Alphabet {
    std::array<char32_t, 256> charOf{};
    std::array<int, 324> byteOf{};  // the alphabet never goes past U+0143
    Alphabet() {
        byteOf.fill(-1);
        int next = 256;
        for (int b = 0; b < 256; ++b) {
            const char32_t c = printsAsItself(b) ? char32_t(b) : char32_t(next++);
            charOf[b] = c;
            byteOf[c] = b;
        }
    }
};

const Alphabet& alphabet() {
    static const Alphabet table;
    return table;
}

// Decodes one UTF-8 sequence at `i`; nullopt for a malformed one.
std::optional<char32_t> nextCodePoint(std::string_view s, std::size_t& i) {
    const auto b0 = std::uint8_t(s[i]);
    int extra = 0;
    char32_t c = 0;
    if (b0 < 0x80) {
        ++i;
        return b0;
    } else if ((b0 & 0xE0) == 0xC0) {
        extra = 1;
        c = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2;
        c = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3;
        c = b0 & 0x07;
    } else {
        return std::nullopt;
    }
    if (i + extra >= s.size()) return std::nullopt;
    for (int k = 1; k <= extra; ++k) {
        const auto b = std::uint8_t(s[i + k]);
        if ((b & 0xC0) != 0x80) return std::nullopt;
        c = (c << 6) | (b & 0x3F);
    }
    i += extra + 1;
    return c;
}

std::uint64_t pairKey(int left, int right) { return (std::uint64_t(std::uint32_t(left)) << 32) | std::uint32_t(right); }

std::uint64_t mix(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return x;
}

}  // namespace

void ByteLevelBpe::appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

char32_t ByteLevelBpe::charForByte(std::uint8_t byte) { return alphabet().charOf[byte]; }

int ByteLevelBpe::byteForChar(char32_t c) { return c < alphabet().byteOf.size() ? alphabet().byteOf[c] : -1; }

std::optional<std::string> ByteLevelBpe::rawBytes(std::string_view tokenText) {
    std::string out;
    out.reserve(tokenText.size());
    std::size_t i = 0;
    while (i < tokenText.size()) {
        const auto c = nextCodePoint(tokenText, i);
        if (!c) return std::nullopt;
        const int b = byteForChar(*c);
        if (b < 0) return std::nullopt;
        out += char(b);
    }
    return out;
}

std::string ByteLevelBpe::alphabetText(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char b : bytes) appendUtf8(out, charForByte(std::uint8_t(b)));
    return out;
}

ByteLevelBpe::ByteLevelBpe(const std::vector<std::pair<std::string, int>>& vocabulary,
                           const std::vector<std::pair<std::string, std::string>>& merges, Options options)
    : m_options(options) {
    int maxId = -1;
    m_vocabulary.reserve(vocabulary.size());
    for (const auto& [text, id] : vocabulary) {
        if (id < 0) throw std::invalid_argument("the vocabulary has a negative id for \"" + text + "\"");
        m_vocabulary.emplace(text, id);
        maxId = std::max(maxId, id);
    }
    m_bytesById.assign(std::size_t(maxId + 1), std::string());
    m_textById.assign(std::size_t(maxId + 1), nullptr);
    for (const auto& entry : m_vocabulary) {
        // A token outside the byte-level alphabet stands for its own UTF-8 text.
        auto raw = rawBytes(entry.first);
        m_bytesById[std::size_t(entry.second)] = raw ? std::move(*raw) : entry.first;
        m_textById[std::size_t(entry.second)] = &entry.first;
    }
    for (int b = 0; b < 256; ++b) {
        std::string text;
        appendUtf8(text, charForByte(std::uint8_t(b)));
        const auto it = m_vocabulary.find(text);
        m_byteIds[b] = it == m_vocabulary.end() ? -1 : it->second;
    }

    std::size_t capacity = 1024;
    while (capacity < merges.size() * 2) capacity <<= 1;
    m_merges.assign(capacity, Merge{});
    m_mergeMask = capacity - 1;
    int rank = 0;
    std::string joined;
    for (const auto& [left, right] : merges) {
        const auto l = m_vocabulary.find(left);
        const auto r = m_vocabulary.find(right);
        joined.assign(left).append(right);
        const auto result = m_vocabulary.find(joined);
        if (l == m_vocabulary.end() || r == m_vocabulary.end() || result == m_vocabulary.end())
            throw std::invalid_argument("merge " + std::to_string(rank + 1) + " (\"" + left + "\" \"" + right +
                                        "\") names tokens that are not in the vocabulary");
        // The first listing of a pair is its rank; later repeats are ignored.
        if (!findMerge(l->second, r->second)) insertMerge(l->second, r->second, rank, result->second);
        ++rank;
    }
    m_mergeCount = rank;
}

const ByteLevelBpe::Merge* ByteLevelBpe::findMerge(int left, int right) const {
    const std::uint64_t key = pairKey(left, right) + 1;
    for (std::uint64_t slot = mix(key) & m_mergeMask;; slot = (slot + 1) & m_mergeMask) {
        const Merge& m = m_merges[slot];
        if (m.key == key) return &m;
        if (m.key == 0) return nullptr;
    }
}

void ByteLevelBpe::insertMerge(int left, int right, int rank, int result) {
    const std::uint64_t key = pairKey(left, right) + 1;
    std::uint64_t slot = mix(key) & m_mergeMask;
    while (m_merges[slot].key != 0) slot = (slot + 1) & m_mergeMask;
    m_merges[slot] = Merge{key, rank, result};
}

const std::string& ByteLevelBpe::bytesOf(int id) const {
    static const std::string none;
    if (id < 0 || std::size_t(id) >= m_bytesById.size()) return none;
    return m_bytesById[std::size_t(id)];
}

std::optional<std::string> ByteLevelBpe::tokenText(int id) const {
    if (id < 0 || std::size_t(id) >= m_textById.size() || !m_textById[std::size_t(id)]) return std::nullopt;
    return *m_textById[std::size_t(id)];
}

std::optional<int> ByteLevelBpe::idOf(const std::string& tokenText) const {
    const auto it = m_vocabulary.find(tokenText);
    if (it == m_vocabulary.end()) return std::nullopt;
    return it->second;
}

ByteLevelBpe::CacheCounts ByteLevelBpe::cacheCounts() const {
    std::lock_guard<std::mutex> lock(m_cacheLock);
    return m_cacheCounts;
}

void ByteLevelBpe::encode(std::string_view bytes, std::vector<int>& out) const {
    if (bytes.empty()) return;
    if (bytes.size() == 1) {
        const int id = m_byteIds[std::uint8_t(bytes[0])];
        if (id >= 0) out.push_back(id);
        else if (m_options.unknownId) out.push_back(*m_options.unknownId);
        return;
    }
    const bool cacheable = bytes.size() <= kCacheMaxBytes;
    if (cacheable) {
        std::lock_guard<std::mutex> lock(m_cacheLock);
        ++m_cacheCounts.lookups;
        const auto it = m_cache.find(std::string(bytes));
        if (it != m_cache.end()) {
            ++m_cacheCounts.hits;
            out.insert(out.end(), it->second.begin(), it->second.end());
            return;
        }
    }
    const std::size_t start = out.size();
    if (m_options.ignoreMerges) {
        if (const auto whole = idOf(alphabetText(bytes))) out.push_back(*whole);
        else merge(bytes, out);
    } else {
        merge(bytes, out);
    }
    if (cacheable) {
        std::lock_guard<std::mutex> lock(m_cacheLock);
        if (m_cache.size() >= kCacheCap) m_cache.clear();
        m_cache.emplace(std::string(bytes), std::vector<int>(out.begin() + std::ptrdiff_t(start), out.end()));
    }
}

void ByteLevelBpe::merge(std::string_view bytes, std::vector<int>& out) const {
    struct Symbol {
        int id;
        int prev;
        int next;
    };
    struct Candidate {
        int rank;
        int left;  // position of the left symbol
        int leftId;
        int rightId;
        int result;
        bool operator>(const Candidate& o) const { return rank != o.rank ? rank > o.rank : left > o.left; }
    };
    thread_local std::vector<Symbol> symbols;
    thread_local std::vector<Candidate> heap;  // a min-heap by rank, then position
    symbols.clear();
    heap.clear();

    const int n = int(bytes.size());
    for (int i = 0; i < n; ++i)
        symbols.push_back({m_byteIds[std::uint8_t(bytes[std::size_t(i)])], i - 1, i + 1 < n ? i + 1 : -1});

    auto consider = [&](int left) {
        if (left < 0) return;
        const int right = symbols[std::size_t(left)].next;
        if (right < 0) return;
        const int a = symbols[std::size_t(left)].id;
        const int b = symbols[std::size_t(right)].id;
        if (a < 0 || b < 0) return;
        if (const Merge* m = findMerge(a, b)) {
            heap.push_back({m->rank, left, a, b, m->result});
            std::push_heap(heap.begin(), heap.end(), std::greater<>{});
        }
    };
    for (int i = 0; i + 1 < n; ++i) consider(i);

    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), std::greater<>{});
        const Candidate c = heap.back();
        heap.pop_back();
        Symbol& left = symbols[std::size_t(c.left)];
        // Stale when either side has merged since the pair was seen: a position's token only grows.
        if (left.id != c.leftId || left.next < 0) continue;
        Symbol& right = symbols[std::size_t(left.next)];
        if (right.id != c.rightId) continue;
        left.id = c.result;
        right.id = -2;  // gone
        left.next = right.next;
        if (right.next >= 0) symbols[std::size_t(right.next)].prev = c.left;
        consider(left.prev);
        consider(c.left);
    }

    for (int i = 0; i >= 0; i = symbols[std::size_t(i)].next) {
        const int id = symbols[std::size_t(i)].id;
        if (id >= 0) out.push_back(id);
        else if (m_options.unknownId) out.push_back(*m_options.unknownId);
    }
}
