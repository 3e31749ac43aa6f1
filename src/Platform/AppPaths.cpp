#include "Platform/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>

#include <sys/stat.h>

namespace {
QString xdg(const char* variable, const QString& fallbackBelowHome) {
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value)) return QDir::cleanPath(value);
    return QDir::cleanPath(QDir::homePath() + QLatin1Char('/') + fallbackBelowHome);
}
}  // namespace

QString AppPaths::dataHome() { return xdg("XDG_DATA_HOME", QStringLiteral(".local/share")); }
QString AppPaths::configHome() { return xdg("XDG_CONFIG_HOME", QStringLiteral(".config")); }
QString AppPaths::stateHome() { return xdg("XDG_STATE_HOME", QStringLiteral(".local/state")); }
QString AppPaths::cacheHome() { return xdg("XDG_CACHE_HOME", QStringLiteral(".cache")); }

bool AppPaths::makeFolders(const QString& path) {
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    QStringList missing;
    for (QString at = clean; !QFileInfo::exists(at);) {
        missing.prepend(at);
        const QString up = QFileInfo(at).path();
        if (up == at) break;
        at = up;
    }
    // Made with their final mode, never chmodded afterwards: no moment in which others could enter.
    for (const QString& folder : missing)
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST) return false;
    return QFileInfo(clean).isDir();
}

bool AppPaths::ensureFolder(const QString& path) {
    if (!makeFolders(path)) return false;
    // A folder an earlier version made more open is closed again.
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QString AppPaths::applicationSupport() {
    const QString path = dataHome() + QStringLiteral("/Quillory");
    ensureFolder(path);
    return path;
}

QString AppPaths::configFolder() {
    const QString path = configHome() + QStringLiteral("/Quillory");
    ensureFolder(path);
    return path;
}

QString AppPaths::legacyConfigFolder() { return configHome() + QStringLiteral("/Vorlang"); }

QString AppPaths::stateFolder() {
    const QString path = stateHome() + QStringLiteral("/Quillory");
    ensureFolder(path);
    return path;
}

QString AppPaths::supportSubfolder(const QString& name) {
    const QString path = applicationSupport() + QLatin1Char('/') + name;
    ensureFolder(path);
    return path;
}
