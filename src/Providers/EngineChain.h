#pragma once

#include "Providers/LLMProvider.h"

#include <QString>

#include <functional>

// The order in which the three engines are tried, from the stored "preferredEngine".
namespace EngineChain {

using PathExists = std::function<bool(const QString& path)>;

// The three engines in trial order; the setting is read at every call.
EngineList resolve(LLMProviderPtr apple, LLMProviderPtr ollama, LLMProviderPtr mlx);
EngineList resolve(LLMProviderPtr apple, LLMProviderPtr ollama, LLMProviderPtr mlx, const PathExists& exists);

// Whether an Ollama server is likely present: a custom "ollamaHost", or a known install path.
bool ollamaIsInstalled();
bool ollamaIsInstalled(const PathExists& exists);

// The install paths tested, in order.
QStringList ollamaInstallPaths();

}  // namespace EngineChain
