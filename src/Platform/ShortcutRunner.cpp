#include "Platform/ShortcutRunner.h"

#include "Platform/LinuxShortcutRunner.h"

namespace {
ShortcutRunner* g_override = nullptr;
}

ShortcutRunner& ShortcutRunner::shared() {
    if (g_override) return *g_override;
    static LinuxShortcutRunner system;
    return system;
}

void ShortcutRunner::setShared(ShortcutRunner* runner) { g_override = runner; }
