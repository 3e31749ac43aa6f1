#pragma once

#include <QHash>
#include <QString>
#include <QStringView>

#include <array>
#include <limits>
#include <optional>
#include <vector>

// How well a typed query matches a text when its characters occur in order but not
// necessarily side by side ("fb" for "foo bar"): a case-insensitive subsequence match that
// rewards word starts, camel-case humps and runs, and charges a little for each skipped
// character. Characters are user-perceived characters, equal when canonically equivalent.
// Absent: no match; +infinity: the needle is the whole haystack apart from case.
// Pure and safe to call from any thread.
namespace FuzzyScore {

constexpr int kMaxNeedleCharacters = 64;

// A needle prepared once, for scoring it against many haystacks.
class Needle {
public:
    explicit Needle(const QString& needle);
    bool isEmpty() const { return m_ids.empty(); }
    int length() const { return int(m_ids.size()); }

    // The distinct-character slot of a matching unit: an ASCII code, or -1.
    int slotOfAscii(char16_t c) const { return c < 0x80 ? m_asciiSlot[c] : -1; }
    // The slot of a non-ASCII character (already in NFC), or -1.
    int slotOf(const QString& nfc) const;
    bool hasOtherSlots() const { return !m_otherSlots.isEmpty(); }
    int slotAt(int i) const { return m_ids[size_t(i)]; }
    // Per ASCII unit, the slot of its lower case, or -1.
    const signed char* foldedAsciiSlots() const { return m_foldedAsciiSlot.data(); }
    int slotCount() const { return m_slotCount; }

private:
    std::vector<int> m_ids;  // per needle position, its slot
    std::array<signed char, 128> m_asciiSlot;
    std::array<signed char, 128> m_foldedAsciiSlot;
    QHash<QString, int> m_otherSlots;
    int m_slotCount = 0;
};

std::optional<double> score(const QString& needle, const QString& haystack);

// True when the needle's score against `pieces` (cut as in `score`) is surely absent or below
// `minimum`, found from the text's length alone: every character the needle skips costs at
// least 0.005 and every matched one gains at most 1, so a long text caps the score.
bool cannotReach(const Needle& needle, std::initializer_list<QStringView> pieces, qsizetype maxCharacters,
                 double minimum);

// The needle against the text made of `pieces` joined as they stand, reading only its
// first `maxCharacters` characters (the ranking passes label, line feed, text, and 2048).
// Absent too when the score is below `atLeast`, which the programme can tell before its end.
std::optional<double> score(const Needle& needle, std::initializer_list<QStringView> pieces, qsizetype maxCharacters,
                            double atLeast = -std::numeric_limits<double>::infinity());
// The same score with the text always read through the grapheme finder, the general road
// that the faster roads for simple text must agree with.
std::optional<double> scoreByGraphemes(const Needle& needle, std::initializer_list<QStringView> pieces,
                                       qsizetype maxCharacters);

}  // namespace FuzzyScore
