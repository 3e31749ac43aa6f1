#pragma once

#include <QString>

// Whether a word is an ordinary word of the user's language. Main thread only.
class SpellChecker {
public:
    virtual ~SpellChecker() = default;
    virtual bool isKnownWord(const QString& word) = 0;
};
