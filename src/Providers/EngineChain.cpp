#include "Providers/EngineChain.h"

#include "Platform/StoredSettings.h"
#include "Providers/OllamaProvider.h"

#include <QDir>
#include <QFileInfo>

namespace EngineChain {

namespace {
// A program file that can be run; a folder called "ollama" is not one.
bool pathExists(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}
}  // namespace

QStringList ollamaInstallPaths(const QString& searchPath, const QString& home) {
    QStringList paths;
    const auto add = [&paths](const QString& folder) {
        // Only absolute folders: an empty or relative PATH entry would mean wherever we happen to be.
        if (!QDir::isAbsolutePath(folder)) return;
        const QString path = QDir::cleanPath(folder + QStringLiteral("/ollama"));
        if (!paths.contains(path)) paths.append(path);
    };
    for (const QString& folder : searchPath.split(QLatin1Char(':'))) add(folder);
    // Where the install script, Debian's packages, the snap and a user install put it, for a
    // program started from a desktop whose PATH lacks them.
    for (const QString& folder : {QStringLiteral("/usr/bin"), QStringLiteral("/usr/local/bin"), QStringLiteral("/snap/bin")})
        add(folder);
    if (!home.isEmpty()) add(home + QStringLiteral("/.local/bin"));
    return paths;
}

QStringList ollamaInstallPaths() { return ollamaInstallPaths(qEnvironmentVariable("PATH"), QDir::homePath()); }

bool ollamaIsInstalled(const UserDefaults& defaults, const PathExists& exists) {
    if (StoredSettings::string(StoredSettings::Key::ollamaHost, defaults) != OllamaProvider::defaultHost()) return true;
    for (const QString& path : ollamaInstallPaths())
        if (exists(path)) return true;
    return false;
}

bool ollamaIsInstalled(const UserDefaults& defaults) { return ollamaIsInstalled(defaults, pathExists); }

EngineList resolve(LLMProviderPtr ollama, LLMProviderPtr mlx, const UserDefaults& defaults) {
    const QString preferred = StoredSettings::string(StoredSettings::Key::preferredEngine, defaults);
    if (preferred == QLatin1String("ollama")) return {ollama, mlx};
    return {mlx, ollama};
}

}  // namespace EngineChain
