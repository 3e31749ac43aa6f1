#include "Clipboard/CaselessFinder.h"

#include "Clipboard/TextSignatureCache.h"

#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// For each ASCII character, every UTF-16 unit that case-folds to the same character: its
// two ASCII forms and the few others (the Kelvin sign folds to k, the long s to s).
struct FoldPartners {
    std::array<std::array<char16_t, CaselessFinder::kMaxPartners>, 128> units{};
    std::array<int, 128> count{};
};

const FoldPartners& foldPartners() {
    static const FoldPartners table = [] {
        FoldPartners t;
        for (int c = 0; c <= 0xFFFF; ++c) {
            if (QChar::isSurrogate(char32_t(c))) continue;
            const char16_t folded = QChar(char16_t(c)).toCaseFolded().unicode();
            if (folded >= 0x80) continue;
            const char16_t base = QChar(folded).toCaseFolded().unicode();
            int& n = t.count[base];
            if (n < CaselessFinder::kMaxPartners) t.units[base][size_t(n)] = char16_t(c);
            ++n;
        }
        return t;
    }();
    return table;
}

}  // namespace

CaselessFinder::CaselessFinder(const QString& query)
    : m_query(query), m_runs(TextSignature::queryOf(query)) {
    if (query.isEmpty() || query.front().unicode() >= 0x80) return;
    const FoldPartners& t = foldPartners();
    const auto partnersOf = [&](QChar c, Partners& out) {
        const char16_t base = c.toCaseFolded().unicode();
        if (base >= 0x80 || t.count[base] > kMaxPartners) return false;
        out.count = t.count[base];
        for (int k = 0; k < out.count; ++k) out.units[size_t(k)] = t.units[base][size_t(k)];
        return true;
    };
    m_fast = partnersOf(query.front(), m_first);
    if (m_fast && query.size() >= 2 && query[1].unicode() < 0x80) m_hasSecond = partnersOf(query[1], m_second);
    if (!m_fast) return;
    std::vector<Partners> all(size_t(query.size()));
    for (qsizetype i = 0; i < query.size(); ++i)
        if (query[i].unicode() >= 0x80 || !partnersOf(query[i], all[size_t(i)])) return;
    m_all = std::move(all);
}

bool CaselessFinder::isInKept(const QString& text, TextSignatureCache& signatures) const {
    return signatures.mayContain(text, m_runs) && isIn(text);
}

std::vector<bool> CaselessFinder::mayBeInEach(const std::vector<const QString*>& texts,
                                              TextSignatureCache& signatures) const {
    return signatures.mayContainEach(texts, m_runs);
}

bool CaselessFinder::isIn(QStringView text) const {
    if (m_query.isEmpty()) return true;
    // Not QStringMatcher: Qt 6.8's, ignoring case, misses every query that holds a character
    // beyond the 16-bit range, even in a text equal to it.
    if (!m_fast) return text.contains(m_query, Qt::CaseInsensitive);
    const qsizetype n = m_query.size();
    const qsizetype last = text.size() - n;  // the last position a match can start at
    if (last < 0) return false;
    const char16_t* data = reinterpret_cast<const char16_t*>(text.data());
    const auto isOneOf = [](char16_t c, const Partners& p) {
        for (int k = 0; k < p.count; ++k)
            if (c == p.units[size_t(k)]) return true;
        return false;
    };
    const auto matchesAt = [&](qsizetype at) {
        if (m_all.empty()) return text.mid(at, n).compare(m_query, Qt::CaseInsensitive) == 0;
        for (qsizetype k = 0; k < n; ++k)
            if (!isOneOf(data[at + k], m_all[size_t(k)])) return false;
        return true;
    };
    qsizetype at = 0;
#if defined(__SSE2__)
    // Eight starts at a time: the first character (any of its case partners) there and, when
    // the query has one, the second right after it. A block's starts all lie at or before
    // `last`, so its reads (one past the block for the second character, which then exists)
    // stay inside the text.
    __m128i first[kMaxPartners], second[kMaxPartners];
    for (int k = 0; k < m_first.count; ++k) first[k] = _mm_set1_epi16(short(m_first.units[size_t(k)]));
    for (int k = 0; k < m_second.count; ++k) second[k] = _mm_set1_epi16(short(m_second.units[size_t(k)]));
    for (; at + 7 <= last; at += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        __m128i hit = _mm_cmpeq_epi16(v, first[0]);
        for (int k = 1; k < m_first.count; ++k) hit = _mm_or_si128(hit, _mm_cmpeq_epi16(v, first[k]));
        if (m_hasSecond) {
            const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + 1));
            __m128i next = _mm_cmpeq_epi16(w, second[0]);
            for (int k = 1; k < m_second.count; ++k) next = _mm_or_si128(next, _mm_cmpeq_epi16(w, second[k]));
            hit = _mm_and_si128(hit, next);
        }
        int mask = _mm_movemask_epi8(hit);
        while (mask) {
            const int bit = __builtin_ctz(mask);
            if (matchesAt(at + bit / 2)) return true;
            mask &= ~(3 << bit);
        }
    }
#endif
    for (; at <= last; ++at) {
        if (!isOneOf(data[at], m_first)) continue;
        if (m_hasSecond && !isOneOf(data[at + 1], m_second)) continue;
        if (matchesAt(at)) return true;
    }
    return false;
}
