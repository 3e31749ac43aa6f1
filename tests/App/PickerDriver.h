#pragma once

// The user's hands on the history picker of the real program on the test display: keys and
// typing through xdotool, and the picker found among the program's windows.
#include "App/QuilloryProcess.h"

#include <QPlainTextEdit>
#include <QWidget>

#include <optional>

namespace e2e {

inline void keys(const QString& combination) { tool(QStringLiteral("xdotool"), {"key", "--clearmodifiers", combination}); }
inline void type(const QString& text) { tool(QStringLiteral("xdotool"), {"type", "--delay", "40", text}); }
inline WId activeWindow() { return WId(tool(QStringLiteral("xdotool"), {"getactivewindow"}).trimmed().toULongLong()); }
inline QString clipboardText() {
    return QString::fromUtf8(tool(QStringLiteral("xclip"), {"-o", "-selection", "clipboard"}));
}
// Gives a window of this process the focus, as a click on it would.
inline bool focus(QWidget& window) {
    window.activateWindow();
    tool(QStringLiteral("xdotool"), {"windowactivate", QString::number(window.winId())});
    return testing_support::spinUntil([&] { return activeWindow() == window.winId(); }, 5000);
}

// The picker: the program's window of the panel's size.
inline std::optional<QuilloryProcess::Window> pickerWindow(const QuilloryProcess& app) {
    for (const auto& w : app.visibleWindows(500))
        if (w.geometry.width() >= 580 && w.geometry.height() >= 420) return w;
    return std::nullopt;
}
inline bool waitForPickerWithFocus(const QuilloryProcess& app) {
    return testing_support::spinUntil([&] {
        const auto w = pickerWindow(app);
        return w && QString::number(activeWindow()) == w->id;
    }, 8000);
}
inline bool waitForPickerGone(const QuilloryProcess& app) {
    return testing_support::spinUntil([&] { return !pickerWindow(app); }, 5000);
}
// Opens the picker with the history hot key, types the query, lets it settle and picks with Return.
inline bool pickWithHotKey(const QuilloryProcess& app, const QString& query, int settleMs = 400) {
    keys(QStringLiteral("ctrl+shift+v"));
    if (!waitForPickerWithFocus(app)) return false;
    type(query);
    testing_support::spinUntil([] { return false; }, settleMs);
    keys(QStringLiteral("Return"));
    return waitForPickerGone(app);
}

}  // namespace e2e
