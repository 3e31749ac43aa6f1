#pragma once

#include "Platform/SpellChecker.h"

#include <QSet>
#include <QStringList>

// A dictionary a test fills: a word is known when it is in `known`, exactly as written.
class FakeSpellChecker final : public SpellChecker {
public:
    FakeSpellChecker() = default;
    explicit FakeSpellChecker(QSet<QString> words) : known(std::move(words)) {}

    QSet<QString> known;
    QStringList asked;

    bool isKnownWord(const QString& word) override {
        asked.append(word);
        return known.contains(word);
    }
};
