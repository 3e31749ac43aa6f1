#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Text as users see it. A "character" is a user-perceived character (grapheme cluster);
// never count QString::size() where characters are meant.
namespace TextUtil {

qsizetype characterCount(const QString& text);
// The first / last `count` characters (whole clusters).
QString prefixCharacters(const QString& text, qsizetype count);
QString suffixCharacters(const QString& text, qsizetype count);
// The first `count` characters, and at most kElidedUnitsPerCharacter UTF-16 units for each,
// followed by "…" when the text has more; the text itself when not. For names shown in a line
// of their own: measuring or drawing a text walks all of it.
inline constexpr qsizetype kElidedUnitsPerCharacter = 4;
QString elidedCharacters(const QString& text, qsizetype count);
// Splits into user-perceived characters.
QStringList characters(const QString& text);
// Where the characters start, in UTF-16 units, followed by the text's size: character i is
// [b[i], b[i + 1]). For long texts, where a string per character would cost too much.
QList<qsizetype> characterBoundaries(const QString& text);

// Trims "white space and line breaks": every Unicode White_Space character and line break.
QString trimmedWhitespaceAndNewlines(const QString& text);
// The same, as a view into the text: nothing is copied, and only its ends are looked at.
QStringView trimmedWhitespaceAndNewlinesView(QStringView text);
// The trimmed text when it is at most `bound` UTF-16 units long, else nothing: for the checks
// whose answer for a longer text is already no (a link, a colour, an address), so a copy of
// megabytes costs them no more than a short one. An empty view is a blank text.
std::optional<QStringView> trimmedWithin(QStringView text, qsizetype bound);
// Trims "spaces and tabs": horizontal white space only (Unicode Zs and tab), line breaks stay.
QString trimmedSpacesAndTabs(const QString& text);

bool isWhitespaceOrNewline(char32_t c);
bool isSpaceOrTab(char32_t c);
bool isNewline(char32_t c);

// The visible mark ("<U+202E>") shown for a bidirectional control character, which would
// otherwise silently reorder the text around it; empty for any other character.
QString bidiControlMark(QChar c);
// The text with every bidirectional control character shown as its mark, for names and
// sources from elsewhere that must read in their stored order.
QString withVisibleBidiMarks(const QString& text);

// Escapes everything but Unicode letters, marks and digits as UTF-8 percent triplets
// (the form note-app and search links take).
QString percentEncodeNonAlphanumerics(const QString& text);

// ICU regular expressions. `fullMatch` is anchored over the whole string (as the
// "^…$" patterns of stored rules are meant); `contains` finds a match anywhere. Invalid patterns match nothing.
bool fullMatch(const QString& pattern, const QString& text, bool caseInsensitive = false);
bool contains(const QString& pattern, const QString& text, bool caseInsensitive = false);
// Replaces every match with the template ($1 refers to groups, ICU syntax).
QString replaceAll(const QString& pattern, const QString& text, const QString& replacement, bool caseInsensitive = false);
// The captured groups of the first match (group 0 first); empty when there is none.
QStringList firstMatch(const QString& pattern, const QString& text, bool caseInsensitive = false);
// Matching options beyond letter case: "." also matching line breaks, and a bound on the
// matcher's work (ICU's time limit, in its steps of roughly a millisecond; 0 = none). A
// match that runs out of time counts as no match.
struct RegexOptions {
    bool caseInsensitive = false;
    bool dotMatchesAll = false;
    int timeLimit = 0;
};
QStringList firstMatch(const QString& pattern, const QString& text, const RegexOptions& options);
// Whether the pattern compiles.
bool isValidPattern(const QString& pattern);

}  // namespace TextUtil
