#pragma once

#include "Dictation/DictationLexicon.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <optional>

class UserDefaults;
class ExcludedApps;
class ClipboardHistoryStore;
class SettingsTable;
class SpellChecker;

// The Dictation tab's dictionary: the vocabulary rows, the replacement-rule rows with their
// messages, and the suggestions mined from the clipboard history. A row shows what was typed;
// what is stored is each row's last accepted entry, so a refused or half-typed row never
// reaches the stored lists.
class DictionaryModel : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxRows = DictationLexicon::kMaxEntries;
    static constexpr int kWarningRows = 40;
    static constexpr int kClipsScanned = 300;
    static constexpr int kSuggestionsOffered = 25;

    // No spell checker: the Hunspell layer.
    DictionaryModel(SettingsTable& settings, UserDefaults& defaults, ExcludedApps& excludedApps,
                    ClipboardHistoryStore& historyStore, SpellChecker& spelling, QObject* parent = nullptr);

    // ---- words
    const QStringList& words() const;
    const QMap<int, QString>& wordProblems() const;
    void syncDictationLexicon();
    bool canAddWord() const { return words().size() < kMaxRows; }
    void appendDictationWord();
    void removeDictationWord(int index);
    QString word(int index) const;
    void setWord(int index, const QString& text);
    // The orange note from 40 rows on; empty below.
    QString sizeWarning() const;

    // ---- suggestions
    const QList<DictationLexicon::Suggestion>& suggestions() const { return m_suggestions; }
    bool didScanHistory() const;
    void scanDictationSuggestions();
    void addDictationSuggestion(const DictationLexicon::Suggestion& suggestion);
    void dismissDictationSuggestion(const DictationLexicon::Suggestion& suggestion);

    // ---- rules
    const QList<DictationLexicon::Rule>& rules() const { return m_rules; }
    const QMap<int, QString>& ruleProblems() const;
    bool canAddRule() const { return m_rules.size() < kMaxRows; }
    void appendDictationRule();
    void removeDictationRule(int index);
    enum class Side { heard, written };
    QString ruleSide(int index, Side side) const;
    void setRuleSide(int index, Side side, const QString& text);

Q_SIGNALS:
    void changed();

private:
    void storeWords();
    void storeRules();

    SettingsTable& m_settings;
    UserDefaults& m_defaults;
    ExcludedApps& m_excludedApps;
    ClipboardHistoryStore& m_historyStore;
    SpellChecker& m_spelling;
    // What each row last held that was accepted (none for a new or emptied row).
    QList<std::optional<QString>> m_acceptedWords;
    QList<DictationLexicon::Rule> m_rules;
    QStringList m_words;
    QMap<int, QString> m_wordProblems;
    QMap<int, QString> m_ruleProblems;
    bool m_didScanHistory = false;
    QList<std::optional<DictationLexicon::Rule>> m_acceptedRules;
    QList<DictationLexicon::Suggestion> m_suggestions;
};
