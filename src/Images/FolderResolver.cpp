#include "Images/FolderResolver.h"

#include "Base/TextUtil.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <functional>

namespace FolderResolver {

namespace {

bool isFiller(const QString& word) {
    static const QStringList fillers{"the", "a", "my", "folder", "folders", "directory", "dir", "to", "into", "in"};
    return fillers.contains(word);
}

// The phrase's words, lower-cased, split at everything that is not a letter or a number.
QStringList words(const QString& phrase) {
    QStringList out;
    QString word;
    for (const char32_t c : phrase.toLower().toUcs4()) {
        if (QChar::isLetterOrNumber(c)) {
            word += QString::fromUcs4(&c, 1);
        } else if (!word.isEmpty()) {
            out << word;
            word.clear();
        }
    }
    if (!word.isEmpty()) out << word;
    return out;
}

std::optional<QString> wellKnownFolder(const QString& key, const Places& places) {
    const std::vector<std::pair<QStringList, std::optional<QString>>> table{
        {{"downloads", "download"}, places.downloads},
        {{"desktop"}, places.desktop},
        {{"documents", "document", "docs"}, places.documents},
        {{"pictures", "picture", "photos", "images"}, places.pictures},
        {{"movies", "videos"}, places.videos},
        {{"music"}, places.music},
        {{"applications", "apps"}, places.home + QStringLiteral("/Applications")},
        {{"home"}, places.home},
        {{"tmp", "temp", "temporary"}, places.temp},
    };
    for (const auto& [names, folder] : table)
        if (names.contains(key) && folder && !folder->isEmpty()) return folder;
    return std::nullopt;
}

// Visible subfolders in listing order. Links are not followed, so the search stays in home.
QFileInfoList subdirectories(const QString& folder) {
    return QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Unsorted);
}

std::optional<QString> bestMatch(const QFileInfoList& folders, const QString& key) {
    const std::function<bool(const QString&)> tests[] = {
        [&](const QString& name) { return name == key; },
        [&](const QString& name) { return name.startsWith(key); },
        [&](const QString& name) { return name.contains(key); },
    };
    for (const auto& test : tests)
        for (const QFileInfo& info : folders)
            if (test(compact(info.fileName()))) return info.absoluteFilePath();
    return std::nullopt;
}

std::optional<QString> searchHome(const QString& key, const QString& home) {
    QFileInfoList first = subdirectories(home);
    first.removeIf([](const QFileInfo& info) { return info.fileName() == QStringLiteral("Library"); });
    if (auto found = bestMatch(first, key)) return found;
    QFileInfoList second;
    for (const QFileInfo& info : first) second.append(subdirectories(info.absoluteFilePath()));
    return bestMatch(second, key);
}

}  // namespace

Places Places::forCurrentUser() {
    const auto xdg = [](QStandardPaths::StandardLocation where) -> std::optional<QString> {
        const QString path = QStandardPaths::writableLocation(where);
        if (path.isEmpty()) return std::nullopt;
        return path;
    };
    return {QDir::homePath(),
            QDir::tempPath(),
            xdg(QStandardPaths::DownloadLocation),
            xdg(QStandardPaths::DesktopLocation),
            xdg(QStandardPaths::DocumentsLocation),
            xdg(QStandardPaths::PicturesLocation),
            xdg(QStandardPaths::MoviesLocation),
            xdg(QStandardPaths::MusicLocation)};
}

QString compact(const QString& text) { return words(text).join(QString()); }

std::optional<QString> resolve(const QString& phrase, const Places& places) {
    const QString trimmed = TextUtil::trimmedWhitespaceAndNewlines(phrase);
    if (trimmed.isEmpty()) return std::nullopt;
    if (trimmed.startsWith(QLatin1Char('/')) || trimmed.startsWith(QLatin1Char('~'))) {
        QString path = trimmed;
        if (path == QStringLiteral("~") || path.startsWith(QStringLiteral("~/"))) path = places.home + path.mid(1);
        if (QFileInfo(path).isDir()) return QDir::cleanPath(path);
        return std::nullopt;
    }
    QStringList kept = words(trimmed);
    kept.removeIf(isFiller);
    const QString key = kept.join(QString());
    if (key.isEmpty()) return std::nullopt;
    if (auto known = wellKnownFolder(key, places)) return known;
    return searchHome(key, places.home);
}

}  // namespace FolderResolver
