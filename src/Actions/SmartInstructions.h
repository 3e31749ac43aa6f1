#pragma once

#include <QString>

// Whether a prompt action's instructions make it a smart action, one whose reply is a single
// command (open a link, produce text, or nothing): they ask to open, search, play… as whole
// words, in any letter case.
namespace SmartInstructions {

bool isSmart(const QString& instructions);

}  // namespace SmartInstructions
