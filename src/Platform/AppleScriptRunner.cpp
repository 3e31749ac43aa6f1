#include "Platform/AppleScriptRunner.h"

#include "Platform/LinuxAppleScriptRunner.h"

namespace {
AppleScriptRunner* g_override = nullptr;
}

AppleScriptRunner& AppleScriptRunner::shared() {
    if (g_override) return *g_override;
    static LinuxAppleScriptRunner system;
    return system;
}

void AppleScriptRunner::setShared(AppleScriptRunner* runner) { g_override = runner; }
