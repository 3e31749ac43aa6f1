#pragma once

#include "Platform/SpellChecker.h"

#include <QStringList>

#include <memory>

class Hunspell;

// Hunspell with the installed dictionary of the system locale, else Debian's US English one
// (hunspell-en-us). With no dictionary at all every word counts as known, and the log says which
// package to install.
class HunspellSpellChecker final : public SpellChecker {
public:
    // `locale` as "de-CH" or "de_CH"; the folders that hold "xx_YY.aff" and "xx_YY.dic".
    explicit HunspellSpellChecker(const QString& locale, const QStringList& folders = defaultFolders());
    ~HunspellSpellChecker() override;

    static QStringList defaultFolders();
    static HunspellSpellChecker& shared();

    bool isKnownWord(const QString& word) override;
    bool hasDictionary() const { return bool(m_hunspell); }
    // The dictionary in use ("en_US"), empty without one.
    QString dictionaryName() const { return m_name; }

private:
    std::unique_ptr<Hunspell> m_hunspell;
    QString m_name;
    bool m_utf8 = true;
};
