#include "Providers/EngineChain.h"

#include "Platform/StoredSettings.h"
#include "Providers/OllamaProvider.h"

#include <QDir>
#include <QFileInfo>

namespace EngineChain {

namespace {
bool pathExists(const QString& path) { return QFileInfo::exists(path); }
}  // namespace

QStringList ollamaInstallPaths() {
    return {QStringLiteral("/Applications/Ollama.app"),
            QDir::homePath() + QStringLiteral("/Applications/Ollama.app"),
            QStringLiteral("/usr/local/bin/ollama"),
            QStringLiteral("/opt/homebrew/bin/ollama")};
}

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
