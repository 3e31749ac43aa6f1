#include "Platform/AppPaths.h"

#include <QDir>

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

QString AppPaths::applicationSupport() {
    const QString path = dataHome() + QStringLiteral("/Quillory");
    AppFolders::ensureFolder(path);
    return path;
}

QString AppPaths::configFolder() {
    const QString path = configHome() + QStringLiteral("/Quillory");
    AppFolders::ensureFolder(path);
    return path;
}

QString AppPaths::legacyConfigFolder() { return configHome() + QStringLiteral("/Vorlang"); }

QString AppPaths::stateFolder() {
    const QString path = stateHome() + QStringLiteral("/Quillory");
    AppFolders::ensureFolder(path);
    return path;
}

QString AppPaths::supportSubfolder(const QString& name) {
    const QString path = applicationSupport() + QLatin1Char('/') + name;
    AppFolders::ensureFolder(path);
    return path;
}
