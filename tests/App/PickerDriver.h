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
// Which search's results a query waits for: the words of the clips, or their meaning.
enum class Search { words, meaning };

// Types a query into the open picker and waits until the list shows its results (the picker
// says so in the log, by the query's length).
inline bool typeQuery(const QuilloryProcess& app, const QString& query, Search search = Search::words) {
    const QString shown = QStringLiteral("%1 shows its results at %2 characters")
                              .arg(search == Search::meaning ? QStringLiteral("Meaning search") : QStringLiteral("Search"))
                              .arg(query.size());
    const int before = app.log().count(shown);
    type(query);
    return app.waitForLog(shown, before + 1);
}
// Opens the picker with the history hot key, types the query and picks with Return once the
// list shows its results.
inline bool pickWithHotKey(const QuilloryProcess& app, const QString& query, Search search = Search::words) {
    keys(QStringLiteral("ctrl+shift+v"));
    if (!waitForPickerWithFocus(app)) return false;
    if (!typeQuery(app, query, search)) return false;
    keys(QStringLiteral("Return"));
    return waitForPickerGone(app);
}
// A window of this process is off the screen as the X server and other programs see it.
inline bool waitForWindowGone(const QWidget& window) {
    return testing_support::spinUntil([&] {
        const QString visible = QString::fromUtf8(tool(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--name", "."}));
        return !visible.split(QLatin1Char('\n'), Qt::SkipEmptyParts).contains(QString::number(window.winId()));
    }, 5000);
}

}  // namespace e2e
