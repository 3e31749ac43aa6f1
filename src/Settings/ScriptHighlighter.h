#pragma once

#include "Actions/JSFormatter.h"

#include <QList>
#include <QString>

#include <optional>

// The coloured form of a script as the settings window shows it: re-indented, split into runs
// of colour by token kind, with bidirectional control characters turned into visible marks so
// a shown script reads in the order it runs. Finished results are kept by source text, since
// the window redraws far more often than a script changes.
namespace ScriptHighlighter {

enum class Ink { keyword, string, number, comment, regex, mark };

struct Run {
    qsizetype start = 0;
    qsizetype length = 0;
    Ink ink = Ink::keyword;
    bool operator==(const Run&) const = default;
};

struct Highlighted {
    QString text;      // the formatted source, with the visible marks in place
    QList<Run> runs;   // in text order, not overlapping; text outside them keeps the default colour
    bool operator==(const Highlighted&) const = default;
};

struct RGB {
    double red;
    double green;
    double blue;
    bool operator==(const RGB&) const = default;
};

// The cache keeps at most this many sources; the next new one empties it first.
inline constexpr int kCacheLimit = 65;

// The ink of a token kind; none for those drawn in the default colour.
std::optional<Ink> inkOf(JSFormatter::TokenKind kind);
// The sRGB colour of an ink; none for the comment and mark inks, which take the window's
// secondary and warning colours.
std::optional<RGB> rgb(Ink ink);

// The coloured script, from the cache when this exact source was coloured before.
Highlighted highlighted(const QString& script);
// Formats and colours without touching the cache.
Highlighted colour(const QString& script);

qsizetype cacheSize();
bool isCached(const QString& script);
void clearCache();

}  // namespace ScriptHighlighter
