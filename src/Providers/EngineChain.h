#pragma once

#include "Providers/LLMProvider.h"

#include <QString>

#include <functional>

class UserDefaults;

// The order in which the engines are tried, from the stored "preferredEngine". Linux has no
// system on-device model, so that engine is never in the chain: a stored "apple" (the default)
// and any other value but "ollama" lead with the local model, which the run skips while it is
// not installed, so Ollama answers then. The stored value is only read, never rewritten.
namespace EngineChain {

using PathExists = std::function<bool(const QString& path)>;

// The engines in trial order; the setting is read from `defaults` at every call.
EngineList resolve(LLMProviderPtr ollama, LLMProviderPtr mlx, const UserDefaults& defaults);

// Whether an Ollama server is likely present: a custom "ollamaHost", or an "ollama" program in
// one of the install paths.
bool ollamaIsInstalled(const UserDefaults& defaults);
bool ollamaIsInstalled(const UserDefaults& defaults, const PathExists& exists);

// The places an "ollama" program is looked for, in order, each once: every absolute folder of
// the search path (a PATH value), then /usr/bin, /usr/local/bin, /snap/bin and ~/.local/bin.
QStringList ollamaInstallPaths(const QString& searchPath, const QString& home);
// The same for this process's PATH and home folder.
QStringList ollamaInstallPaths();

}  // namespace EngineChain
