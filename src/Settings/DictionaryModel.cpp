#include "Settings/DictionaryModel.h"

#include "Clipboard/ClipboardHistoryStore.h"
#include "Clipboard/ExcludedApps.h"
#include "Base/TextUtil.h"
#include "Platform/SpellChecker.h"
#include "Platform/UserDefaults.h"
#include "Settings/SettingsTable.h"

#include <QSet>

namespace {

using Lexicon = DictationLexicon;

QVariantList toVariantList(const QStringList& list) {
    QVariantList out;
    for (const QString& s : list) out.append(s);
    return out;
}

QString tooLongOrEmpty(const QString& normalized) {
    if (TextUtil::characterCount(normalized) > Lexicon::kMaxCharacters) return Lexicon::message(Lexicon::Rejection::tooLong);
    return {};
}

}  // namespace

DictionaryModel::DictionaryModel(SettingsTable& settings, UserDefaults& defaults, ExcludedApps& excludedApps,
                                 ClipboardHistoryStore& historyStore, SpellChecker& spelling, QObject* parent)
    : QObject(parent),
      m_settings(settings),
      m_defaults(defaults),
      m_excludedApps(excludedApps),
      m_historyStore(historyStore),
      m_spelling(spelling) {}

const QStringList& DictionaryModel::words() const { return m_words; }
const QMap<int, QString>& DictionaryModel::wordProblems() const { return m_wordProblems; }
const QMap<int, QString>& DictionaryModel::ruleProblems() const { return m_ruleProblems; }
bool DictionaryModel::didScanHistory() const { return m_didScanHistory; }

void DictionaryModel::syncDictationLexicon() {
    UserDefaults& defaults = m_defaults;
    m_words = Lexicon::decodeWords(defaults.stringArray(Lexicon::kWordsKey).value_or(QStringList()));
    m_acceptedWords.clear();
    for (const QString& w : m_words) m_acceptedWords.append(w);
    m_rules = Lexicon::decodeRules(defaults.stringArray(Lexicon::kRulesKey).value_or(QStringList()));
    m_acceptedRules.clear();
    for (const Lexicon::Rule& r : m_rules) m_acceptedRules.append(r);
    m_wordProblems.clear();
    m_ruleProblems.clear();
    Q_EMIT changed();
}

// Each row gives its current text when an edit to it would be accepted now (valid, repeating no
// other row), else its last accepted entry; a refused or half-typed row is never stored.
void DictionaryModel::storeWords() {
    QStringList kept;
    QSet<QString> seen;
    const auto keep = [&](const QString& entry) {
        if (seen.contains(entry.toLower())) return false;
        seen.insert(entry.toLower());
        kept.append(entry);
        return true;
    };
    for (int i = 0; i < words().size(); ++i) {
        const QString current = Lexicon::normalize(words()[i]);
        bool valid = !current.isEmpty() && tooLongOrEmpty(current).isEmpty();
        for (int j = 0; valid && j < words().size(); ++j)
            if (j != i && words()[j].toLower() == current.toLower()) valid = false;
        if (valid && keep(current)) continue;
        if (m_acceptedWords[i]) keep(*m_acceptedWords[i]);
    }
    m_settings.setSetting(Lexicon::kWordsKey, toVariantList(Lexicon::decodeWords(kept)));
}

void DictionaryModel::storeRules() {
    QList<Lexicon::Rule> kept;
    QSet<QString> seen;
    const auto keep = [&](const Lexicon::Rule& rule) {
        if (seen.contains(rule.heard.toLower())) return false;
        seen.insert(rule.heard.toLower());
        kept.append(rule);
        return true;
    };
    for (int i = 0; i < m_rules.size(); ++i) {
        const Lexicon::Rule current{Lexicon::normalize(m_rules[i].heard), Lexicon::normalize(m_rules[i].written)};
        // A rule whose two forms match would change nothing: it is never stored.
        bool valid = !current.heard.isEmpty() && !current.written.isEmpty() && current.heard != current.written &&
                     tooLongOrEmpty(current.heard).isEmpty() && tooLongOrEmpty(current.written).isEmpty();
        for (int j = 0; valid && j < m_rules.size(); ++j)
            if (j != i && m_rules[j].heard.toLower() == current.heard.toLower()) valid = false;
        if (valid && keep(current)) continue;
        if (m_acceptedRules[i]) keep(*m_acceptedRules[i]);
    }
    m_settings.setSetting(Lexicon::kRulesKey, toVariantList(Lexicon::encodeRules(Lexicon::sanitizeRules(kept))));
}

// ---- words

void DictionaryModel::appendDictationWord() {
    if (!canAddWord()) return;
    m_words.append(QString());
    m_acceptedWords.append(std::nullopt);
    m_wordProblems.clear();
    Q_EMIT changed();
}

void DictionaryModel::removeDictationWord(int index) {
    if (index < 0 || index >= words().size()) return;
    m_words.removeAt(index);
    m_acceptedWords.removeAt(index);
    m_wordProblems.clear();
    storeWords();
    Q_EMIT changed();
}

QString DictionaryModel::word(int index) const { return words().value(index); }

void DictionaryModel::setWord(int index, const QString& text) {
    if (index < 0 || index >= words().size()) return;
    m_words[index] = text;
    const QString normalized = Lexicon::normalize(text);
    QMap<int, QString>& problems = m_wordProblems;
    if (normalized.isEmpty()) {
        problems.remove(index);
        m_acceptedWords[index].reset();
        Q_EMIT changed();
        return;
    }
    if (const QString tooLong = tooLongOrEmpty(normalized); !tooLong.isEmpty()) {
        problems.insert(index, tooLong);
        Q_EMIT changed();
        return;
    }
    for (int i = 0; i < words().size(); ++i) {
        if (i != index && words()[i].toLower() == normalized.toLower()) {
            problems.insert(index, Lexicon::message(Lexicon::Rejection::duplicate));
            Q_EMIT changed();
            return;
        }
    }
    m_words[index] = normalized;
    m_acceptedWords[index] = normalized;
    storeWords();
    problems.remove(index);
    Q_EMIT changed();
}

QString DictionaryModel::sizeWarning() const {
    const int count = int(words().size());
    if (count < kWarningRows) return {};
    return QStringLiteral("%1 words. Past about %2 the list starts competing with itself — recognition of any one term "
                          "gets weaker. Prune the ones you no longer dictate. (Hard limit: %3.)")
        .arg(count)
        .arg(kWarningRows)
        .arg(kMaxRows);
}

// ---- suggestions

void DictionaryModel::scanDictationSuggestions() {
    QStringList texts;
    int taken = 0;
    for (const ClipItem& clip : m_historyStore.items()) {
        if (taken == kClipsScanned) break;
        if (clip.sourceBundleID && m_excludedApps.isExcluded(*clip.sourceBundleID)) continue;
        ++taken;
        // Images count toward the clips read but give no text.
        if (const auto* text = clip.content.asText()) texts.append(text->plain);
    }
    SpellChecker& spelling = m_spelling;
    m_suggestions = Lexicon::suggestions(texts, words(), m_rules, kSuggestionsOffered,
                                         [&spelling](const QString& w) { return spelling.isKnownWord(w); });
    m_didScanHistory = true;
    Q_EMIT changed();
}

void DictionaryModel::addDictationSuggestion(const Lexicon::Suggestion& suggestion) {
    const QString term = Lexicon::normalize(suggestion.term);
    bool fits = !term.isEmpty() && TextUtil::characterCount(term) <= Lexicon::kMaxCharacters && canAddWord();
    for (const QString& w : words())
        if (w.toLower() == term.toLower()) fits = false;
    if (fits) {
        m_words.append(term);
        m_acceptedWords.append(term);
        storeWords();
    }
    dismissDictationSuggestion(suggestion);
}

void DictionaryModel::dismissDictationSuggestion(const Lexicon::Suggestion& suggestion) {
    const QString term = suggestion.term;
    m_suggestions.removeIf([&term](const Lexicon::Suggestion& s) { return s.term == term; });
    Q_EMIT changed();
}

// ---- rules

void DictionaryModel::appendDictationRule() {
    if (!canAddRule()) return;
    m_rules.append(Lexicon::Rule{});
    m_acceptedRules.append(std::nullopt);
    m_ruleProblems.clear();
    Q_EMIT changed();
}

void DictionaryModel::removeDictationRule(int index) {
    if (index < 0 || index >= m_rules.size()) return;
    m_rules.removeAt(index);
    m_acceptedRules.removeAt(index);
    m_ruleProblems.clear();
    storeRules();
    Q_EMIT changed();
}

QString DictionaryModel::ruleSide(int index, Side side) const {
    if (index < 0 || index >= m_rules.size()) return {};
    return side == Side::heard ? m_rules[index].heard : m_rules[index].written;
}

void DictionaryModel::setRuleSide(int index, Side side, const QString& text) {
    if (index < 0 || index >= m_rules.size()) return;
    Lexicon::Rule& row = m_rules[index];
    (side == Side::heard ? row.heard : row.written) = text;
    const QString heard = Lexicon::normalize(row.heard);
    const QString written = Lexicon::normalize(row.written);
    QMap<int, QString>& problems = m_ruleProblems;
    const auto refuse = [&](const QString& message) {
        problems.insert(index, message);
        Q_EMIT changed();
    };
    if (heard.isEmpty() || written.isEmpty()) {
        problems.remove(index);
        m_acceptedRules[index].reset();
        Q_EMIT changed();
        return;
    }
    if (const QString tooLong = tooLongOrEmpty(heard); !tooLong.isEmpty()) return refuse(tooLong);
    if (const QString tooLong = tooLongOrEmpty(written); !tooLong.isEmpty()) return refuse(tooLong);
    if (heard == written) return refuse(Lexicon::message(Lexicon::Rejection::unchanged));
    for (int i = 0; i < m_rules.size(); ++i)
        if (i != index && m_rules[i].heard.toLower() == heard.toLower())
            return refuse(Lexicon::message(Lexicon::Rejection::duplicate));
    row = {heard, written};
    m_acceptedRules[index] = row;
    storeRules();
    problems.remove(index);
    Q_EMIT changed();
}
