#pragma once

#include "Platform/SpellChecker.h"

#include <QStringList>

#include <memory>

struct Hunhandle;

// Hunspell with the installed dictionary of the system locale, else Debian's US English one
// (hunspell-en-us). With no dictionary at all every word counts as known, and the log says which
// package to install. The dictionary is read at the first question, not when the checker is made,
// so the program can make its checker at start and pay for it only when the history is scanned;
// the library itself is opened then too. Without the library every word counts as known as well.
class HunspellSpellChecker final : public SpellChecker {
public:
    // `locale` as "de-CH" or "de_CH"; the folders that hold "xx_YY.aff" and "xx_YY.dic".
    explicit HunspellSpellChecker(const QString& locale, const QStringList& folders = defaultFolders());
    ~HunspellSpellChecker() override;

    static QStringList defaultFolders();

    bool isKnownWord(const QString& word) override;
    bool hasDictionary() const;
    // The dictionary in use ("en_US"), empty without one.
    QString dictionaryName() const;

private:
    void load() const;

    QString m_locale;
    QStringList m_folders;
    mutable bool m_loaded = false;
    struct Library;
    mutable std::unique_ptr<Library> m_library;
    mutable Hunhandle* m_hunspell = nullptr;
    mutable QString m_name;
    mutable bool m_utf8 = true;
};
