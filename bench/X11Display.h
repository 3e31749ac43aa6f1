#pragma once

#include <QGuiApplication>

#include <cstdio>

// Benchmarks that drive real windows and the clipboard run on an X11 display only; false, with
// the reason on standard error, elsewhere.
inline bool onX11Display() {
    if (QGuiApplication::platformName() == QLatin1String("xcb")) return true;
    std::fprintf(stderr, "This benchmark needs an X11 display (run it through make bench).\n");
    return false;
}
