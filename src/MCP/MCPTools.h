#pragma once

#include "Actions/TextAction.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// The AI-tools' way to run an action; empty until the coordinator installs it, and while it is
// empty actions cannot run through the tools.
namespace MCPTools {

using TransformRunner =
    std::function<QCoro::Task<std::optional<QString>>(QString text, TextAction action, std::optional<QString> language)>;

TransformRunner& transformRunner();

}  // namespace MCPTools
