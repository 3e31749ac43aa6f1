#include "Clipboard/TextSignature.h"

#include <QChar>

#include <algorithm>
#include <array>
#include <bit>

namespace {

// The unit the case-insensitive comparison sees: simple case folding for the 16-bit range;
// every surrogate and U+FFFD alike, since pairs fold as whole code points and a lone surrogate
// may be read as U+FFFD.
const std::array<char16_t, 0x10000>& foldedUnits() {
    static const std::array<char16_t, 0x10000> table = [] {
        std::array<char16_t, 0x10000> t{};
        for (int c = 0; c <= 0xFFFF; ++c)
            t[size_t(c)] = QChar::isSurrogate(char32_t(c)) || c == 0xFFFD ? char16_t(0xFFFD)
                                                                           : QChar(char16_t(c)).toCaseFolded().unicode();
        return t;
    }();
    return table;
}

quint64 mixed(quint64 x) {
    x *= 0x9E3779B97F4A7C15ull;
    x ^= x >> 29;
    x *= 0xBF58476D1CE4E5B9ull;
    return x ^ (x >> 32);
}

// Calls `sink` with the hash of every run of folded units, in text order. Four 16-bit units
// fill the 64-bit window exactly, so equal runs, and only they, share a window.
template <typename Sink>
void forEachRun(QStringView text, Sink&& sink) {
    static_assert(TextSignature::kRun == 4);
    if (text.size() < TextSignature::kRun) return;
    const auto& fold = foldedUnits();
    const char16_t* d = text.utf16();
    quint64 window = quint64(fold[d[0]]) << 32 | quint64(fold[d[1]]) << 16 | fold[d[2]];
    for (qsizetype i = 3; i < text.size(); ++i) {
        window = window << 16 | fold[d[i]];
        sink(mixed(window));
    }
}

// Bits are first set at four per unit, then the halves are folded onto each other (bit i and
// bit i + half become one, which keeps every lookup valid) while at most this share is set.
constexpr double kMaxDensity = 0.5;

}  // namespace

TextSignature TextSignature::of(QStringView text) {
    TextSignature out;
    if (text.size() < kRun) return out;
    size_t words = std::bit_ceil(size_t(text.size()) * 4 / 64 + 1);
    std::vector<quint64> bits(words);
    const quint64 firstMask = words - 1;
    forEachRun(text, [&](quint64 h) { bits[(h >> 6) & firstMask] |= quint64(1) << (h & 63); });
    while (words > 1) {
        const size_t half = words / 2;
        qint64 set = 0;
        for (size_t j = 0; j < half; ++j) set += std::popcount(bits[j] | bits[j + half]);
        if (double(set) > kMaxDensity * double(half * 64)) break;
        for (size_t j = 0; j < half; ++j) bits[j] |= bits[j + half];
        words = half;
    }
    out.m_words = std::make_unique<quint64[]>(words);
    std::copy_n(bits.begin(), words, out.m_words.get());
    out.m_wordMask = words - 1;
    return out;
}

TextSignature::Query TextSignature::queryOf(QStringView query) {
    Query out;
    forEachRun(query, [&](quint64 h) { out.push_back(h); });
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}
