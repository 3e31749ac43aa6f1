#include "Platform/Pasteboard.h"

#include "Platform/X11Pasteboard.h"

#include <QGuiApplication>

namespace {
Pasteboard* g_override = nullptr;
}

Pasteboard& Pasteboard::general() {
    if (g_override) return *g_override;
    // Created on first use, which must come after the QGuiApplication: it listens to its clipboard.
    static X11Pasteboard desktop(QGuiApplication::clipboard());
    return desktop;
}

void Pasteboard::setGeneral(Pasteboard* pasteboard) { g_override = pasteboard; }
