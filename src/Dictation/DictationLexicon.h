#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

// The user's dictation dictionary: vocabulary words given to the speech engine, and
// "heard → written" replacement rules applied to every transcript. Pure functions on values.
class DictationLexicon {
public:
    static inline const QString kWordsKey = QStringLiteral("dictationVocabularyWords");
    static inline const QString kRulesKey = QStringLiteral("dictationReplacementRules");
    static constexpr int kMaxEntries = 100;
    static constexpr int kMaxCharacters = 120;
    static constexpr char16_t kSeparator = u'\x1F';

    struct Rule {
        QString heard;    // compared without regard to letter case
        QString written;  // inserted exactly as typed
        bool operator==(const Rule&) const = default;
    };

    enum class Rejection { tooLong, duplicate, unchanged };
    static QString message(Rejection rejection);

    struct Suggestion {
        QString term;
        int occurrences = 0;
        bool isDistinctive = false;
        bool operator==(const Suggestion&) const = default;
    };

    // One entry cleaned: no control characters, single spaces between words, nothing around.
    static QString normalize(const QString& text);
    static QStringList decodeWords(const QStringList& stored);
    static QList<Rule> sanitizeRules(const QList<Rule>& rules);
    static QList<Rule> decodeRules(const QStringList& stored);
    static QStringList encodeRules(const QList<Rule>& rules);
    // Whole-word, case-insensitive replacement; the longest heard form wins; no chaining.
    static QString apply(const QList<Rule>& rules, const QString& text);

    // Candidate vocabulary words mined from clip texts (see the dictionary editor).
    static QList<Suggestion> suggestions(const QStringList& clips, const QStringList& existingWords,
                                         const QList<Rule>& existingRules, int limit,
                                         const std::function<bool(const QString&)>& isKnownWord);
    static const QSet<QString>& stopWords();
};
