#include "Clipboard/FuzzyScore.h"

#include <QTextBoundaryFinder>

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <limits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

constexpr double kNegInf = -std::numeric_limits<double>::infinity();
constexpr double kGapBeforeAndAfter = 0.005;
constexpr double kGapBetween = 0.01;
// A character class the boundary rules see for a character that is neither ASCII nor a cased letter.
constexpr unsigned char kNeutral = 0x80;

QString lowercased(const QString& text) {
    icu::UnicodeString u(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    u.toLower(icu::Locale::getRoot());
    return QString(reinterpret_cast<const QChar*>(u.getBuffer()), u.length());
}

const icu::Normalizer2* nfc() {
    static const icu::Normalizer2* instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
        return U_SUCCESS(status) ? n : nullptr;
    }();
    return instance;
}

QString toNFC(const QString& text) {
    const icu::Normalizer2* n = nfc();
    if (!n) return text;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString u(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    if (n->quickCheck(u, status) == UNORM_YES && U_SUCCESS(status)) return text;
    status = U_ZERO_ERROR;
    const icu::UnicodeString out = n->normalize(u, status);
    if (U_FAILURE(status)) return text;
    return QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
}

// Grapheme boundaries of `text` (0 first, text.size() last), at most `limit` characters.
void boundaries(QStringView text, qsizetype limit, std::vector<qsizetype>& out) {
    out.assign(1, 0);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    while (qsizetype(out.size()) - 1 < limit) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0) break;
        out.push_back(next);
    }
}

std::vector<qsizetype> boundaries(QStringView text, qsizetype limit) {
    std::vector<qsizetype> out;
    boundaries(text, limit, out);
    return out;
}

char32_t firstCodePoint(QStringView g) {
    if (g.size() >= 2 && g[0].isHighSurrogate() && g[1].isLowSurrogate())
        return QChar::surrogateToUcs4(g[0], g[1]);
    return g.isEmpty() ? 0 : g[0].unicode();
}

bool isAsciiLower(unsigned c) { return c >= 'a' && c <= 'z'; }
bool isAsciiUpper(unsigned c) { return c >= 'A' && c <= 'Z'; }

// How a haystack character looks to the boundary rules: itself when it is one ASCII unit;
// otherwise a stand-in lower- or upper-case letter, or neutral.
unsigned char boundaryClass(QStringView grapheme) {
    if (grapheme.size() == 1 && grapheme[0].unicode() < 0x80) return static_cast<unsigned char>(grapheme[0].unicode());
    const char32_t first = firstCodePoint(grapheme);
    if (u_hasBinaryProperty(UChar32(first), UCHAR_LOWERCASE)) return 'a';
    if (u_hasBinaryProperty(UChar32(first), UCHAR_UPPERCASE)) return 'A';
    return kNeutral;
}

// The positions of one needle slot, in order.
struct Positions {
    const int* first = nullptr;
    size_t count = 0;
    const int* begin() const { return first; }
    const int* end() const { return first + count; }
    size_t size() const { return count; }
    int operator[](size_t k) const { return first[k]; }
};

// Per-thread working memory, reused from call to call.
struct Scratch {
    std::vector<unsigned char> classes;  // boundary class per haystack position
    std::vector<signed char> slots;      // needle slot per haystack position, -1 for none
    std::vector<int> positions;          // the positions holding a needle character, grouped by slot
    std::vector<int> starts;             // slot s: positions[starts[s + 1]] up to positions[starts[s + 2]]
    std::vector<double> previous, current;
    std::vector<int> rows;  // ASCII text: per slot, a row of the positions holding it

    Positions occurrences(int slot) const {
        const size_t b = size_t(slot) + 1;
        return {positions.data() + starts[b], size_t(starts[b + 1] - starts[b])};
    }
};

Scratch& scratch() {
    thread_local Scratch s;
    return s;
}

// `h`: the boundary class of each haystack position (for ASCII text, its units as they stand).
template <typename Unit>
inline double bonus(const Unit* h, int j) {
    if (j == 0) return 0.9;
    const unsigned p = h[size_t(j) - 1];
    switch (p) {
    case '/': return 0.9;
    case '-': case '_': case ' ': case '\n': case '\t': return 0.8;
    case '.': return 0.6;
    default: break;
    }
    if (isAsciiLower(p) && isAsciiUpper(h[size_t(j)])) return 0.7;
    return 0;
}

// Groups the positions that hold a needle character by slot, each group in order, with no
// branch per position.
void collectOccurrences(Scratch& s, int slotCount) {
    const size_t m = s.slots.size();
    thread_local std::vector<int> matched;
    thread_local std::vector<int> next;
    matched.resize(m);
    size_t found = 0;
    for (size_t j = 0; j < m; ++j) {
        matched[found] = int(j);
        found += s.slots[j] >= 0;
    }
    s.starts.assign(size_t(slotCount) + 2, 0);
    for (size_t k = 0; k < found; ++k) ++s.starts[size_t(s.slots[size_t(matched[k])]) + 2];
    for (size_t b = 2; b < s.starts.size(); ++b) s.starts[b] += s.starts[b - 1];
    next.assign(s.starts.begin() + 1, s.starts.end() - 1);
    s.positions.resize(found);
    for (size_t k = 0; k < found; ++k) {
        const int j = matched[k];
        s.positions[size_t(next[size_t(s.slots[size_t(j)])]++)] = j;
    }
}

// The slot of one lowered haystack character.
int slotOfCharacter(const FuzzyScore::Needle& needle, QStringView g) {
    if (g.size() == 1 && g[0].unicode() < 0x80) return needle.slotOfAscii(g[0].unicode());
    if (!needle.hasOtherSlots()) {
        // Against an all-ASCII needle only a single code point whose canonical form is
        // ASCII can match (the Kelvin sign is K); everything else is no match, at no cost.
        const char32_t c = firstCodePoint(g);
        const bool single = g.size() == (c > 0xFFFF ? 2 : 1);
        if (!single || u_getIntPropertyValue(UChar32(c), UCHAR_NFC_QUICK_CHECK) == UNORM_YES) return -1;
    }
    const QString n = toNFC(g.toString());
    return (n.size() == 1 && n[0].unicode() < 0x80) ? needle.slotOfAscii(n[0].unicode()) : needle.slotOf(n);
}

// A unit that is a whole character by itself, whatever stands around it, and whose lower
// case is one unit: no mark, joiner or prepended sign, no Hangul jamo, no surrogate; the
// dotted capital I and the capital sigma (whose lower case depends on the word) excluded.
bool isSimpleUnit(char16_t c) {
    if (c < 0x80) return true;
    if (QChar::isSurrogate(c) || c == 0x130 || c == 0x3A3) return false;
    switch (u_getIntPropertyValue(UChar32(c), UCHAR_GRAPHEME_CLUSTER_BREAK)) {
    case U_GCB_OTHER: case U_GCB_CONTROL: return true;
    default: return false;
    }
}

// The class and slot of a non-ASCII unit that is a character by itself.
void readSimpleUnit(const FuzzyScore::Needle& needle, char16_t c, unsigned char& cls, signed char& slot) {
    cls = boundaryClass(QStringView(&c, 1));
    const char16_t lower = QChar(c).toLower().unicode();
    slot = static_cast<signed char>(slotOfCharacter(needle, QStringView(&lower, 1)));
}

// Fills the classes and slots when every unit of the haystack is a character by itself
// (ASCII, and most other text); false when it is not (a mark, an emoji sequence, CR LF, ...),
// for the general path.
bool prepareSimple(const FuzzyScore::Needle& needle, std::initializer_list<QStringView> pieces, qsizetype cap,
                   Scratch& s) {
    qsizetype total = 0;
    for (const QStringView piece : pieces) total += piece.size();
    const size_t most = size_t(std::min(total, cap));
    s.classes.resize(most);
    s.slots.resize(most);
    unsigned char* const classes = s.classes.data();
    signed char* const slots = s.slots.data();
    const signed char* const folded = needle.foldedAsciiSlots();
    const QStringView* list = pieces.begin();
    const size_t count = pieces.size();
    qsizetype j = 0;
    for (size_t p = 0; p < count; ++p) {
        const QStringView piece = list[p];
        const char16_t* data = reinterpret_cast<const char16_t*>(piece.data());
        qsizetype k = 0;
        while (k < piece.size()) {
            // The unit after the cut may still join the last character (a combining mark).
            if (j == cap) return isSimpleUnit(data[k]);
            // A run of ASCII units other than CR: each its own character, folded by the table.
            const qsizetype stop = k + std::min(piece.size() - k, cap - j);
            for (; k < stop; ++k) {
                const char16_t c = data[k];
                if (c >= 0x80 || c == u'\r') break;
                classes[j] = static_cast<unsigned char>(c);
                slots[j] = folded[c];
                ++j;
            }
            if (k == stop) continue;
            const char16_t c = data[k];
            if (c == u'\r') {
                char16_t next = 0;
                if (k + 1 < piece.size()) next = data[k + 1];
                else
                    for (size_t q = p + 1; q < count; ++q)
                        if (!list[q].isEmpty()) { next = list[q][0].unicode(); break; }
                if (next == u'\n') return false;
                classes[j] = static_cast<unsigned char>(c);
                slots[j] = folded[c];
            } else {
                if (!isSimpleUnit(c)) return false;
                readSimpleUnit(needle, c, classes[j], slots[j]);
            }
            ++k;
            ++j;
        }
    }
    s.classes.resize(size_t(j));
    s.slots.resize(size_t(j));
    return true;
}

// The text of `pieces` joined, its first `cap` characters and a little more: enough that
// the boundary after the cap-th character is decided with the text that follows it.
void joinPrefix(std::initializer_list<QStringView> pieces, qsizetype units, QString& out) {
    out.clear();
    for (const QStringView piece : pieces) {
        if (out.size() >= units) break;
        out += piece.left(units - out.size());
    }
}

// The general haystack: grapheme clusters, lowercased unless that changes their number.
void prepareUnicode(const FuzzyScore::Needle& needle, std::initializer_list<QStringView> pieces, qsizetype cap,
                    Scratch& s) {
    s.classes.clear();
    s.slots.clear();
    qsizetype total = 0;
    for (const QStringView piece : pieces) total += piece.size();
    // The finder works through all it is given, so it gets a start only a little longer than
    // the cap, then four times the cap, then all: a boundary before the start's end is real.
    qsizetype units = cap >= total ? total : std::min(total, cap + cap / 8 + 64);
    QString joined;
    std::vector<qsizetype> hb;
    for (;;) {
        joinPrefix(pieces, units, joined);
        boundaries(joined, cap, hb);
        if (joined.size() >= total || (qsizetype(hb.size()) - 1 >= cap && hb.back() < joined.size())) break;
        units = cap <= (total - 64) / 4 && units < cap * 4 + 64 ? cap * 4 + 64 : total;
    }
    const QString h = joined.left(hb.back());
    const qsizetype m = qsizetype(hb.size()) - 1;
    const QString lowered = lowercased(h);
    std::vector<qsizetype> lb = boundaries(lowered, std::numeric_limits<qsizetype>::max());
    const bool caseless = lb.size() == hb.size();
    const QString& l = caseless ? lowered : h;
    if (!caseless) lb = hb;
    for (qsizetype j = 0; j < m; ++j) {
        const size_t i = size_t(j);
        s.classes.push_back(boundaryClass(QStringView(h).mid(hb[i], hb[i + 1] - hb[i])));
        s.slots.push_back(static_cast<signed char>(slotOfCharacter(needle, QStringView(l).mid(lb[i], lb[i + 1] - lb[i]))));
    }
}

// An ASCII unit that is neither a cased letter nor case-ignorable: the lower case of a
// capital sigma on one side never depends on what stands on its other side.
bool isContextStop(char16_t c) {
    static const std::array<bool, 128> table = [] {
        std::array<bool, 128> t{};
        for (int c = 0; c < 128; ++c)
            t[size_t(c)] = !u_hasBinaryProperty(UChar32(c), UCHAR_CASED) && !u_hasBinaryProperty(UChar32(c), UCHAR_CASE_IGNORABLE);
        return t;
    }();
    return c < 0x80 && table[c];
}

// Whether the text splits at `p` into two parts that can be read apart: a grapheme boundary
// between two ASCII units (not CR LF) whatever stands around them, with one of them closing
// the context that lower-casing looks through.
bool isCut(const char16_t* u, qsizetype p) {
    const char16_t a = u[p - 1], b = u[p];
    return a < 0x80 && b < 0x80 && !(a == u'\r' && b == u'\n') && (isContextStop(a) || isContextStop(b));
}

// Text that is mostly simple units with a few islands of other ones (an emoji, a mark, CR LF):
// the simple units as in `prepareSimple`, each island through the grapheme finder and
// lower-casing by itself, cut where neither depends on the text around it. False when the
// general road must decide: an island whose lower case changes its character count (that
// makes the whole text case-sensitive), or a start too short to hold the cap.
bool prepareMixed(const FuzzyScore::Needle& needle, std::initializer_list<QStringView> pieces, qsizetype cap,
                  Scratch& s) {
    qsizetype total = 0;
    for (const QStringView piece : pieces) total += piece.size();
    const qsizetype units = cap >= total || cap > (total - 64) / 4 ? total : cap * 4 + 64;
    const bool whole = units == total;
    thread_local QString joined;
    joinPrefix(pieces, units, joined);
    const char16_t* const u = reinterpret_cast<const char16_t*>(joined.utf16());
    const qsizetype length = joined.size();
    // The finder tailors its boundaries for Indic, Thai, Lao, Tibetan, Myanmar and Khmer runs,
    // which reach over the common characters around them: such text is read as a whole.
    for (qsizetype k = 0; k < length; ++k) {
        const char16_t c = u[k];
        if ((c >= 0x0900 && c < 0x10A0) || (c >= 0x1780 && c < 0x1A00) || (c >= 0x1CD0 && c < 0x1D00) ||
            (c >= 0xA830 && c < 0xAB00) || (c >= 0xD804 && c <= 0xD807))
            return false;
    }
    s.classes.clear();
    s.slots.clear();
    const signed char* const folded = needle.foldedAsciiSlots();
    thread_local std::vector<qsizetype> hb, lb;
    qsizetype done = 0;  // units before this are read, and a cut stands here
    qsizetype k = 0;
    while (k < length) {
        const char16_t c = u[k];
        const bool crlf = c == u'\r' && k + 1 < length && u[k + 1] == u'\n';
        if (!crlf && isSimpleUnit(c) && !(c == u'\r' && k + 1 == length && !whole)) {
            if (qsizetype(s.classes.size()) == cap) return true;
            if (c < 0x80) {
                s.classes.push_back(static_cast<unsigned char>(c));
                s.slots.push_back(folded[c]);
            } else {
                readSimpleUnit(needle, c, s.classes.emplace_back(), s.slots.emplace_back());
            }
            ++k;
            continue;
        }
        if (k + 1 == length && !whole) return false;
        // The island reaches back and on to the nearest cuts; the simple units it takes back
        // were one character each.
        qsizetype a = k;
        while (a > done && !isCut(u, a)) --a;
        s.classes.resize(s.classes.size() - size_t(k - a));
        s.slots.resize(s.slots.size() - size_t(k - a));
        qsizetype b = k + 1;
        while (b < length && !isCut(u, b)) ++b;
        if (b == length && !whole) return false;
        const qsizetype room = cap - qsizetype(s.classes.size());
        boundaries(QStringView(u + a, b - a), room, hb);
        const qsizetype count = qsizetype(hb.size()) - 1;
        // Cut by the cap, the island ends where the text read ends, as on the general road.
        const qsizetype end = a + hb.back();
        icu::UnicodeString lowered(reinterpret_cast<const UChar*>(u + a), int32_t(end - a));
        lowered.toLower(icu::Locale::getRoot());
        boundaries(QStringView(lowered.getBuffer(), lowered.length()), std::numeric_limits<qsizetype>::max(), lb);
        if (lb.size() != hb.size()) return false;
        const QStringView h(reinterpret_cast<const QChar*>(u + a), end - a);
        const QStringView l(reinterpret_cast<const QChar*>(lowered.getBuffer()), lowered.length());
        for (qsizetype j = 0; j < count; ++j) {
            s.classes.push_back(boundaryClass(h.mid(hb[size_t(j)], hb[size_t(j) + 1] - hb[size_t(j)])));
            s.slots.push_back(static_cast<signed char>(
                slotOfCharacter(needle, l.mid(lb[size_t(j)], lb[size_t(j) + 1] - lb[size_t(j)]))));
        }
        if (end < b) return true;
        done = k = b;
    }
    return whole;
}

// The programme over `m` positions, given their boundary classes and, per needle slot, the
// positions that hold its character. Absent as soon as the score surely stays below `atLeast`:
// from a match at j, each needle character left gains at most 1 and each position after j that
// none of them takes costs at least 0.005.
template <typename Unit, typename Occurrences>
std::optional<double> runOver(const FuzzyScore::Needle& needle, int m, const Unit* classes, Occurrences occurrences,
                              Scratch& s, double atLeast) {
    const int n = needle.length();
    if (m < n) return std::nullopt;

    // Subsequence test, greedily from the start.
    int at = -1;
    for (int i = 0; i < n; ++i) {
        const Positions occ = occurrences(needle.slotAt(i));
        const auto it = std::upper_bound(occ.begin(), occ.end(), at);
        if (it == occ.end()) return std::nullopt;
        at = *it;
    }
    if (n == m) return std::numeric_limits<double>::infinity();

    // The programme over matched positions only: between two matches the best score only
    // decays by the row's gap penalty, so best(i-1, j-1) is a running maximum of
    // match(i-1, k) + g·k over the matches k < j, less g·(j-1).
    const auto gap = [n](int i) { return i == n - 1 ? kGapBeforeAndAfter : kGapBetween; };
    {
        const Positions occ = occurrences(needle.slotAt(0));
        s.current.resize(occ.size());
        for (size_t k = 0; k < occ.size(); ++k) s.current[k] = bonus(classes, occ[k]) - kGapBeforeAndAfter * occ[k];
    }
    for (int i = 1; i < n; ++i) {
        std::swap(s.previous, s.current);
        const Positions prevOcc = occurrences(needle.slotAt(i - 1));
        const Positions occ = occurrences(needle.slotAt(i));
        const double g = gap(i - 1);
        s.current.resize(occ.size());
        size_t t = 0;
        double running = kNegInf;
        int lastPos = -2;
        double lastValue = kNegInf;
        double reach = kNegInf;  // the best of match + 0.005 j in this row
        for (size_t k = 0; k < occ.size(); ++k) {
            const int j = occ[k];
            if (j == 0) {
                s.current[k] = kNegInf;
                continue;
            }
            while (t < prevOcc.size() && prevOcc[t] <= j - 1) {
                running = std::max(running, s.previous[t] + g * prevOcc[t]);
                lastPos = prevOcc[t];
                lastValue = s.previous[t];
                ++t;
            }
            const double startRun = running - g * (j - 1) + bonus(classes, j);
            const double continueRun = lastPos == j - 1 ? lastValue + 1 : kNegInf;
            s.current[k] = std::max(startRun, continueRun);
            reach = std::max(reach, s.current[k] + kGapBeforeAndAfter * j);
        }
        // A little slack keeps rounding from ruling out a score that reaches the bound exactly.
        const int left = n - 1 - i;
        if (reach + left * (1 + kGapBeforeAndAfter) - kGapBeforeAndAfter * (m - 1) + 1e-6 < atLeast) return std::nullopt;
    }
    const Positions lastOcc = occurrences(needle.slotAt(n - 1));
    const double g = gap(n - 1);
    double best = kNegInf;
    for (size_t k = 0; k < lastOcc.size(); ++k) best = std::max(best, s.current[k] + g * lastOcc[k]);
    if (best == kNegInf) return std::nullopt;
    const double score = best - g * (m - 1);
    if (score < atLeast) return std::nullopt;
    return score;
}

std::optional<double> run(const FuzzyScore::Needle& needle, Scratch& s, double atLeast) {
    return runOver(needle, int(s.classes.size()), s.classes.data(), [&s](int slot) { return s.occurrences(slot); }, s,
                   atLeast);
}

// One piece of ASCII units other than CR (most clips without a label), read up to the cap:
// each unit is a character and its own boundary class, so the positions of the needle's
// characters are gathered in one pass over the text, with nothing else written. Absent in
// `handled` = false when the text is not such a piece.
std::optional<double> scoreAscii(const FuzzyScore::Needle& needle, QStringView text, qsizetype cap, double atLeast,
                                 Scratch& s, bool& handled) {
    handled = false;
    const qsizetype m = std::min(text.size(), cap);
    if (m < text.size() && !isSimpleUnit(text[m].unicode())) return std::nullopt;  // it may join the last character
    const char16_t* const data = reinterpret_cast<const char16_t*>(text.data());
    const signed char* const folded = needle.foldedAsciiSlots();
    const size_t width = size_t(m);
    // First the positions that hold a needle character, in order, with no branch per unit;
    // then each into its slot's row.
    if (s.positions.size() < width) s.positions.resize(width);  // only grows
    int* const matched = s.positions.data();
    unsigned odd = 0;
    size_t found = 0;
    for (qsizetype j = 0; j < m; ++j) {
        const char16_t c = data[j];
        odd |= unsigned(c >= 0x80) | unsigned(c == u'\r');
        matched[found] = int(j);
        found += folded[c & 0x7F] >= 0;
    }
    if (odd) return std::nullopt;
    const size_t cells = size_t(needle.slotCount()) * width;
    if (s.rows.size() < cells) s.rows.resize(cells);  // only grows: nothing is cleared from call to call
    s.starts.assign(size_t(needle.slotCount()), 0);
    int* const rows = s.rows.data();
    int* const counts = s.starts.data();
    for (size_t k = 0; k < found; ++k) {
        const int j = matched[k];
        const size_t row = size_t(folded[data[j]]);
        rows[row * width + size_t(counts[row]++)] = j;
    }
    handled = true;
    return runOver(needle, int(m), data,
                   [&](int slot) { return Positions{rows + size_t(slot) * width, size_t(counts[slot])}; }, s, atLeast);
}

// The set bits of a 16-bit mask, without the library call the compiler makes for a processor
// not known to count them itself.
inline int bitCount(unsigned x) {
    x = x - ((x >> 1) & 0x5555u);
    x = (x & 0x3333u) + ((x >> 2) & 0x3333u);
    x = (x + (x >> 4)) & 0x0F0Fu;
    return int((x + (x >> 8)) & 0x1Fu);
}

// False when there is nothing to score: no needle, no text, or nothing of it to read.
bool canMatch(const FuzzyScore::Needle& needle, std::initializer_list<QStringView> pieces, qsizetype maxCharacters) {
    if (needle.isEmpty() || maxCharacters <= 0) return false;
    for (const QStringView piece : pieces)
        if (!piece.isEmpty()) return true;
    return false;
}

}  // namespace

namespace FuzzyScore {

Needle::Needle(const QString& needle) {
    m_asciiSlot.fill(-1);
    const QString lowered = lowercased(needle);
    const std::vector<qsizetype> b = boundaries(lowered, kMaxNeedleCharacters);
    for (size_t i = 0; i + 1 < b.size(); ++i) {
        const QString g = toNFC(lowered.mid(b[i], b[i + 1] - b[i]));
        int slot;
        if (g.size() == 1 && g[0].unicode() < 0x80) {
            signed char& s = m_asciiSlot[g[0].unicode()];
            if (s < 0) s = static_cast<signed char>(m_slotCount++);
            slot = s;
        } else {
            auto it = m_otherSlots.find(g);
            if (it == m_otherSlots.end()) it = m_otherSlots.insert(g, m_slotCount++);
            slot = it.value();
        }
        m_ids.push_back(slot);
    }
    for (int c = 0; c < 128; ++c) m_foldedAsciiSlot[size_t(c)] = m_asciiSlot[size_t(c >= 'A' && c <= 'Z' ? c + 32 : c)];
}

int Needle::slotOf(const QString& nfc) const { return m_otherSlots.value(nfc, -1); }

std::optional<double> score(const Needle& needle, std::initializer_list<QStringView> pieces, qsizetype maxCharacters,
                            double atLeast) {
    if (!canMatch(needle, pieces, maxCharacters)) return std::nullopt;
    Scratch& s = scratch();
    if (pieces.size() == 1) {
        bool handled = false;
        const std::optional<double> ascii = scoreAscii(needle, *pieces.begin(), maxCharacters, atLeast, s, handled);
        if (handled) return ascii;
    }
    if (!prepareSimple(needle, pieces, maxCharacters, s) && !prepareMixed(needle, pieces, maxCharacters, s))
        prepareUnicode(needle, pieces, maxCharacters, s);
    collectOccurrences(s, needle.slotCount());
    return run(needle, s, atLeast);
}

std::optional<double> scoreByGraphemes(const Needle& needle, std::initializer_list<QStringView> pieces,
                                       qsizetype maxCharacters) {
    if (!canMatch(needle, pieces, maxCharacters)) return std::nullopt;
    Scratch& s = scratch();
    prepareUnicode(needle, pieces, maxCharacters, s);
    collectOccurrences(s, needle.slotCount());
    return run(needle, s, -std::numeric_limits<double>::infinity());
}

bool cannotReach(const Needle& needle, std::initializer_list<QStringView> pieces, qsizetype maxCharacters,
                 double minimum) {
    const int n = needle.length();
    if (n == 0) return true;
    // With m characters read (m > n), the score is at most n - 0.005 (m - n); one character
    // more keeps rounding on the safe side.
    const double enough = n + (double(n) - minimum) / kGapBeforeAndAfter + 1e-6;
    const qsizetype wanted = qsizetype(std::max(double(n) + 1, std::floor(enough) + 2));
    if (wanted > maxCharacters) return false;
    // A character takes at least one unit: a text of fewer units is not read at all.
    qsizetype units = 0;
    for (const QStringView piece : pieces) units += piece.size();
    if (units < wanted) return false;
    // A character holds at most one ASCII unit, except CR LF: their count is a floor on the
    // number of characters, read only as far as needed.
    qsizetype characters = 0;
    char16_t previous = 0;
    for (const QStringView piece : pieces) {
        const char16_t* data = reinterpret_cast<const char16_t*>(piece.data());
        qsizetype k = 0;
#ifdef __SSE2__
        // Eight units a step; the count only grows, so looking at it after each step decides alike.
        const __m128i high = _mm_set1_epi16(short(0xFF80));
        const __m128i cr = _mm_set1_epi16(u'\r'), lf = _mm_set1_epi16(u'\n');
        // Four steps at a time, counted per lane and added up once.
        for (; k + 32 <= piece.size(); k += 32) {
            __m128i counted = _mm_setzero_si128();
            for (qsizetype b = k; b < k + 32; b += 8) {
                const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + b));
                const __m128i before = _mm_insert_epi16(_mm_slli_si128(units, 2), previous, 0);
                const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(units, high), _mm_setzero_si128());
                const __m128i pair = _mm_and_si128(_mm_cmpeq_epi16(units, lf), _mm_cmpeq_epi16(before, cr));
                counted = _mm_sub_epi16(counted, _mm_andnot_si128(pair, ascii));  // a counted lane is all ones: -1
                previous = data[b + 7];
            }
            __m128i sum = _mm_madd_epi16(counted, _mm_set1_epi16(1));
            sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
            sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
            characters += _mm_cvtsi128_si32(sum);
            if (characters >= wanted) return true;
        }
        for (; k + 8 <= piece.size(); k += 8) {
            const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + k));
            const __m128i before = _mm_insert_epi16(_mm_slli_si128(units, 2), previous, 0);
            const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(units, high), _mm_setzero_si128());
            const __m128i pair = _mm_and_si128(_mm_cmpeq_epi16(units, lf), _mm_cmpeq_epi16(before, cr));
            characters += bitCount(unsigned(_mm_movemask_epi8(_mm_andnot_si128(pair, ascii)))) / 2;
            previous = data[k + 7];
            if (characters >= wanted) return true;
        }
#endif
        for (; k < piece.size(); ++k) {
            const char16_t c = data[k];
            if (c < 0x80 && !(c == u'\n' && previous == u'\r') && ++characters >= wanted) return true;
            previous = c;
        }
    }
    return false;
}

std::optional<double> score(const QString& needle, const QString& haystack) {
    return score(Needle(needle), {QStringView(haystack)}, std::numeric_limits<qsizetype>::max());
}

}  // namespace FuzzyScore
