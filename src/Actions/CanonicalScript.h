#pragma once

#include <QString>

#include <optional>

// Ready-made scripts for well-known tasks, so describing one needs no model.
namespace CanonicalScript {

// The script for instructions that name a known task shape, or none.
std::optional<QString> script(const QString& instructions);

}  // namespace CanonicalScript
