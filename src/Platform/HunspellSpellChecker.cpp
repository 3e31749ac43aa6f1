#include "Platform/HunspellSpellChecker.h"

#include "Platform/Logger.h"

#include <QFile>
#include <QLocale>
#include <QStringList>

#include <hunspell.hxx>

HunspellSpellChecker::HunspellSpellChecker(const QString& locale, const QStringList& folders)
    : m_locale(locale), m_folders(folders) {}

void HunspellSpellChecker::load() const {
    if (m_loaded) return;
    m_loaded = true;
    QString id = m_locale;
    id.replace(u'-', u'_');
    QStringList names{id};
    const QString language = id.section(u'_', 0, 0);
    if (language != id) names.append(language);
    names.append(QStringLiteral("en_US"));
    for (const QString& name : names) {
        for (const QString& folder : m_folders) {
            const QString aff = folder + u'/' + name + QStringLiteral(".aff"), dic = folder + u'/' + name + QStringLiteral(".dic");
            if (!QFile::exists(aff) || !QFile::exists(dic)) continue;
            m_hunspell = std::make_unique<Hunspell>(QFile::encodeName(aff).constData(), QFile::encodeName(dic).constData());
            m_utf8 = QString::fromStdString(m_hunspell->get_dict_encoding()).compare(QStringLiteral("UTF-8"), Qt::CaseInsensitive) == 0;
            m_name = name;
            return;
        }
    }
    Logger(QStringLiteral("dictation"))
        .info(QStringLiteral("No spelling dictionary is installed — every word counts as known; install hunspell-en-us"));
}

HunspellSpellChecker::~HunspellSpellChecker() = default;

QStringList HunspellSpellChecker::defaultFolders() {
    return {QStringLiteral("/usr/share/hunspell"), QStringLiteral("/usr/share/myspell/dicts")};
}

bool HunspellSpellChecker::hasDictionary() const {
    load();
    return bool(m_hunspell);
}

QString HunspellSpellChecker::dictionaryName() const {
    load();
    return m_name;
}

bool HunspellSpellChecker::isKnownWord(const QString& word) {
    load();
    if (!m_hunspell) return true;
    const QByteArray bytes = m_utf8 ? word.toUtf8() : word.toLatin1();
    return m_hunspell->spell(bytes.toStdString());
}
