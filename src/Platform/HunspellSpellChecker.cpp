#include "Platform/HunspellSpellChecker.h"

#include "Platform/Logger.h"
#include "Platform/SharedLibrary.h"

#include <QFile>
#include <QLocale>
#include <QStringList>

#include <hunspell.h>

// The C interface of the library, as its header declares it.
struct HunspellSpellChecker::Library {
    SharedLibrary file{QStringLiteral("hunspell-1.7"), 0};
    decltype(&Hunspell_create) create = nullptr;
    decltype(&Hunspell_destroy) destroy = nullptr;
    decltype(&Hunspell_spell) spell = nullptr;
    decltype(&Hunspell_get_dic_encoding) encoding = nullptr;

    bool bind() {
        return file.bind(create, "Hunspell_create") && file.bind(destroy, "Hunspell_destroy") &&
               file.bind(spell, "Hunspell_spell") && file.bind(encoding, "Hunspell_get_dic_encoding");
    }
};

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
            auto library = std::make_unique<Library>();
            if (!library->bind()) {
                Logger(QStringLiteral("dictation"))
                    .error(QStringLiteral("Hunspell could not be loaded — every word counts as known; install libhunspell-1.7-0: %1")
                               .arg(library->file.problem()));
                return;
            }
            m_hunspell = library->create(QFile::encodeName(aff).constData(), QFile::encodeName(dic).constData());
            if (!m_hunspell) return;
            m_library = std::move(library);
            const char* encoding = m_library->encoding(m_hunspell);
            m_utf8 = QString::fromUtf8(encoding ? encoding : "").compare(QStringLiteral("UTF-8"), Qt::CaseInsensitive) == 0;
            m_name = name;
            return;
        }
    }
    Logger(QStringLiteral("dictation"))
        .info(QStringLiteral("No spelling dictionary is installed — every word counts as known; install hunspell-en-us"));
}

HunspellSpellChecker::~HunspellSpellChecker() {
    if (m_hunspell) m_library->destroy(m_hunspell);
}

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
    return m_library->spell(m_hunspell, bytes.constData()) != 0;
}
