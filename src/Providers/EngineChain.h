#pragma once

#include "Providers/LLMProvider.h"

#include <QString>

#include <functional>

class UserDefaults;

// The order in which the three engines are tried, from the stored "preferredEngine".
namespace EngineChain {

using PathExists = std::function<bool(const QString& path)>;

// The three engines in trial order; the setting is read from `defaults` at every call.
EngineList resolve(LLMProviderPtr apple, LLMProviderPtr ollama, LLMProviderPtr mlx, const UserDefaults& defaults);
EngineList resolve(LLMProviderPtr apple, LLMProviderPtr ollama, LLMProviderPtr mlx, const UserDefaults& defaults,
                   const PathExists& exists);

// Whether an Ollama server is likely present: a custom "ollamaHost", or a known install path.
bool ollamaIsInstalled(const UserDefaults& defaults);
bool ollamaIsInstalled(const UserDefaults& defaults, const PathExists& exists);

// The install paths tested, in order.
QStringList ollamaInstallPaths();

}  // namespace EngineChain
