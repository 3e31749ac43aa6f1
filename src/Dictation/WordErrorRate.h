#pragma once

#include <QString>
#include <QStringList>

// How far a recogniser's transcript is from what was said: the fewest word substitutions,
// deletions and insertions that turn the reference into the hypothesis (word-level Levenshtein),
// over the reference's word count. Words are compared without letter case and punctuation,
// so "Friday." and "friday" are the same word.
struct WordErrorRate {
    qsizetype edits = 0;
    qsizetype referenceWords = 0;

    // edits ÷ reference words; above 1 when the hypothesis adds many words. An empty reference
    // counts every inserted word as one whole error.
    double rate() const { return double(edits) / double(referenceWords > 0 ? referenceWords : 1); }

    static WordErrorRate between(const QString& reference, const QString& hypothesis);
    // The words as compared: lower case, split at anything but letters, marks, digits and apostrophes
    // (characters beyond the 16-bit range count as letters).
    static QStringList words(const QString& text);
};
