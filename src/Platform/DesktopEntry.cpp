#include "Platform/DesktopEntry.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QSet>

namespace {

QString unescapeValue(const QString& value) {
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out.append(c);
            continue;
        }
        const QChar n = value.at(++i);
        if (n == QLatin1Char('s')) out.append(QLatin1Char(' '));
        else if (n == QLatin1Char('n')) out.append(QLatin1Char('\n'));
        else if (n == QLatin1Char('t')) out.append(QLatin1Char('\t'));
        else if (n == QLatin1Char('r')) out.append(QLatin1Char('\r'));
        else if (n == QLatin1Char('\\')) out.append(QLatin1Char('\\'));
        else { out.append(QLatin1Char('\\')); out.append(n); }  // kept for the Exec quoting rules
    }
    return out;
}

bool isTrue(const QString& v) { return v.trimmed() == QLatin1String("true"); }

// Splits an Exec line into words by its quoting rules.
std::optional<QStringList> splitExec(const QString& exec) {
    QStringList words;
    QString word;
    bool inWord = false, quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                quoted = false;
            } else if (c == QLatin1Char('\\') && i + 1 < exec.size() &&
                       QStringLiteral("\"`$\\").contains(exec.at(i + 1))) {
                word.append(exec.at(++i));
            } else {
                word.append(c);
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
            inWord = true;
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (inWord) words.append(word);
            word.clear();
            inWord = false;
        } else {
            word.append(c);
            inWord = true;
        }
    }
    if (quoted) return std::nullopt;
    if (inWord) words.append(word);
    return words;
}

struct Cache {
    QString key;
    QList<DesktopEntry> entries;
};

}  // namespace

std::optional<DesktopEntry> DesktopEntry::parse(const QString& path, const QString& id) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QHash<QString, QString> values;
    bool inMain = false;
    for (const QByteArray& rawLine : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        if (line.startsWith(QLatin1Char('['))) {
            inMain = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMain) continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0) continue;
        const QString key = line.left(eq).trimmed();
        if (!values.contains(key)) values.insert(key, unescapeValue(line.mid(eq + 1).trimmed()));
    }
    if (values.value(QStringLiteral("Type"), QStringLiteral("Application")) != QLatin1String("Application"))
        return std::nullopt;
    if (isTrue(values.value(QStringLiteral("Hidden")))) return std::nullopt;

    DesktopEntry entry;
    entry.id = id;
    entry.path = path;
    const QString locale = QLocale::system().name();  // e.g. "de_DE"
    for (const QString& key : {QStringLiteral("Name[%1]").arg(locale),
                               QStringLiteral("Name[%1]").arg(locale.section(QLatin1Char('_'), 0, 0)),
                               QStringLiteral("Name")}) {
        if (values.contains(key)) {
            entry.name = values.value(key);
            break;
        }
    }
    entry.icon = values.value(QStringLiteral("Icon"));
    entry.exec = values.value(QStringLiteral("Exec"));
    entry.startupWMClass = values.value(QStringLiteral("StartupWMClass"));
    entry.mimeTypes = values.value(QStringLiteral("MimeType")).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    entry.noDisplay = isTrue(values.value(QStringLiteral("NoDisplay")));
    return entry;
}

QStringList DesktopEntry::applicationFolders() {
    QStringList bases;
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty()) dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    bases.append(dataHome);
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty()) dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    bases.append(dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts));
    QStringList folders;
    for (const QString& base : bases) {
        const QString folder = QDir(base).filePath(QStringLiteral("applications"));
        if (!folders.contains(folder)) folders.append(folder);
    }
    return folders;
}

QList<DesktopEntry> DesktopEntry::all() {
    // Scanning every folder costs a few milliseconds; do it again only when a folder changed.
    static Cache cache;
    const QStringList folders = applicationFolders();
    QString key;
    for (const QString& folder : folders) {
        const QFileInfo info(folder);
        key += folder + QLatin1Char('@') +
               (info.exists() ? QString::number(info.lastModified().toMSecsSinceEpoch()) : QStringLiteral("-")) +
               QLatin1Char(';');
    }
    if (key == cache.key) return cache.entries;

    QList<DesktopEntry> entries;
    QSet<QString> seen;
    for (const QString& folder : folders) {
        const QDir root(folder);
        QStringList paths;
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) paths.append(it.next());
        paths.sort();  // the directory's own order differs between file systems
        for (const QString& path : paths) {
            QString id = root.relativeFilePath(path);
            id.chop(8);  // ".desktop"
            id.replace(QLatin1Char('/'), QLatin1Char('-'));
            if (seen.contains(id)) continue;
            seen.insert(id);  // also when hidden: a user's Hidden=true file hides the system one
            if (auto entry = parse(path, id)) entries.append(*entry);
        }
    }
    cache = {key, entries};
    return entries;
}

QStringList DesktopEntry::defaultApplications(const QString& mimeType) {
    QStringList files;
    QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (configHome.isEmpty()) configHome = QDir::homePath() + QStringLiteral("/.config");
    files.append(QDir(configHome).filePath(QStringLiteral("mimeapps.list")));
    QString configDirs = qEnvironmentVariable("XDG_CONFIG_DIRS");
    if (configDirs.isEmpty()) configDirs = QStringLiteral("/etc/xdg");
    for (const QString& dir : configDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        files.append(QDir(dir).filePath(QStringLiteral("mimeapps.list")));
    for (const QString& folder : applicationFolders()) files.append(QDir(folder).filePath(QStringLiteral("mimeapps.list")));

    QStringList ids;
    for (const QString& path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) continue;
        bool inDefaults = false;
        for (const QByteArray& rawLine : file.readAll().split('\n')) {
            const QString line = QString::fromUtf8(rawLine).trimmed();
            if (line.startsWith(QLatin1Char('['))) {
                inDefaults = line == QLatin1String("[Default Applications]");
                continue;
            }
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            if (!inDefaults || eq <= 0 || line.left(eq).trimmed() != mimeType) continue;
            for (QString id : line.mid(eq + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
                id = id.trimmed();
                if (id.endsWith(QLatin1String(".desktop"))) id.chop(8);
                if (!id.isEmpty() && !ids.contains(id)) ids.append(id);
            }
        }
    }
    return ids;
}

std::optional<DesktopEntry> DesktopEntry::find(const QString& id) {
    for (const DesktopEntry& entry : all())
        if (entry.id == id) return entry;
    return std::nullopt;
}

std::optional<QStringList> DesktopEntry::commandLine(const QString& exec, const QList<QUrl>& urls,
                                                     const QString& name, const QString& icon) {
    const auto words = splitExec(exec);
    if (!words || words->isEmpty()) return std::nullopt;
    QStringList args;
    bool usedUrls = false;
    auto localFiles = [&](bool all) {
        QStringList files;
        for (const QUrl& url : urls) {
            if (!url.isLocalFile()) continue;
            files.append(url.toLocalFile());
            if (!all) break;
        }
        return files;
    };
    auto links = [&](bool all) {
        QStringList out;
        for (const QUrl& url : urls) {
            out.append(url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded));
            if (!all) break;
        }
        return out;
    };
    for (const QString& word : *words) {
        if (word == QLatin1String("%f") || word == QLatin1String("%F")) {
            args.append(localFiles(word == QLatin1String("%F")));
            usedUrls = true;
        } else if (word == QLatin1String("%u") || word == QLatin1String("%U")) {
            args.append(links(word == QLatin1String("%U")));
            usedUrls = true;
        } else if (word == QLatin1String("%i")) {
            if (!icon.isEmpty()) args << QStringLiteral("--icon") << icon;
        } else {
            QString out;
            for (qsizetype i = 0; i < word.size(); ++i) {
                if (word.at(i) != QLatin1Char('%') || i + 1 == word.size()) {
                    out.append(word.at(i));
                    continue;
                }
                const QChar code = word.at(++i);
                if (code == QLatin1Char('%')) out.append(QLatin1Char('%'));
                else if (code == QLatin1Char('c')) out.append(name);
                // other codes (%k, and the deprecated ones) are dropped
            }
            if (!out.isEmpty() || word.isEmpty()) args.append(out);
        }
    }
    if (!usedUrls) args.append(links(true));  // a program without field codes still gets what it was asked to open
    if (args.isEmpty()) return std::nullopt;
    return args;
}
