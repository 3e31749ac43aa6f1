// End to end on the test display: a history hot key picked in the settings window with the
// mouse and keys works at once and frees the old one; a combination another client holds is
// refused in place; the clear-history question leaves copies showing the popup.
#include "Settings/SettingsX11.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

using namespace settings_x11;

int g_grabError = 0;
int recordError(Display*, XErrorEvent* event) {
    g_grabError = event->error_code;
    return 0;
}

// Another X client that grabs a combination; false when the server refused it (held already).
struct OtherClient {
    Display* display = XOpenDisplay(nullptr);
    ~OtherClient() {
        if (display) XCloseDisplay(display);
    }
    bool grab(KeySym key, unsigned int modifiers) {
        XSync(display, False);
        g_grabError = 0;
        XErrorHandler previous = XSetErrorHandler(recordError);
        XGrabKey(display, XKeysymToKeycode(display, key), modifiers, DefaultRootWindow(display), True, GrabModeAsync,
                 GrabModeAsync);
        XSync(display, False);
        XSetErrorHandler(previous);
        return g_grabError == 0;
    }
};

class GeneralSettingsX11 : public SettingsWindowX11 {
protected:
    QString storedHotKey() const {
        QFile file(root.path() + QStringLiteral("/config/Quillory/defaults.json"));
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("historyHotKey")).toString();
    }
    // The history picker: the program's panel of 600 × 440 (the settings window is larger).
    static bool pickerShows(const QuilloryProcess& app) {
        for (const auto& w : app.visibleWindows(500))
            if (qAbs(w.geometry.width() - 600) <= 20 && qAbs(w.geometry.height() - 440) <= 20) return true;
        return false;
    }
    // Presses the hot key until the picker shows (at most three times): right after a pick the
    // closing list may still hold the keyboard for a moment, and a press it takes never reaches
    // the program.
    static bool hotKeyOpensPicker(const QuilloryProcess& app, const QString& key) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            tool(QStringLiteral("xdotool"), {"key", key});
            if (spinUntil([&] { return pickerShows(app); }, 4000)) return true;
        }
        return false;
    }
    // Opens the settings from the tray and picks the Clipboard History tab.
    QString openHistoryTab(QuilloryProcess& app) {
        if (!openMenu(app).isValid()) return {};
        chooseSettingsItem();
        QString window;
        if (!spinUntil([&] { return !(window = settingsWindow()).isEmpty(); }, 10000)) return {};
        const QRect g = geometry(window);
        const QPoint engine = waitForColour(QRect(g.x(), g.y() - 30, 198, 200), QColor(0x58, 0x56, 0xD6));
        if (engine.isNull()) return {};
        tool(QStringLiteral("xdotool"), {"mousemove", QString::number(engine.x()), QString::number(engine.y())});
        tool(QStringLiteral("xdotool"), {"click", "1"});
        for (int i = 0; i < 4; ++i) tool(QStringLiteral("xdotool"), {"key", "Down"});
        return settingsTitleReads(window, QStringLiteral("Clipboard History")) ? window : QString();
    }
    // Clicks the pop-up button of the row whose label holds `word`, then presses keys in its list.
    bool pickInRow(const QuilloryProcess& app, const QString& window, const QString& word, const QStringList& keys) {
        const QRect g = geometry(window);
        const QRect pane(g.x() + 198, g.y(), g.width() - 198, 460);
        const QPoint label = findWord(pane, word);
        if (label.isNull()) {
            ADD_FAILURE() << "no “" << word.toStdString() << "” in: " << readScreen(pane).toStdString();
            return false;
        }
        tool(QStringLiteral("xdotool"), {"mousemove", QString::number(g.right() - 90), QString::number(label.y())});
        tool(QStringLiteral("xdotool"), {"click", "1"});
        if (!waitForMenuOver(app, window).isValid()) {
            ADD_FAILURE() << "the row's list did not open";
            return false;
        }
        for (const QString& key : keys) tool(QStringLiteral("xdotool"), {"key", key});
        return waitForMenuGone(app, window);
    }
};

TEST_F(GeneralSettingsX11, APickedHistoryHotKeyWorksAtOnceAndARefusedOneGoesBack) {
    QuilloryProcess app(root.path(), {{QStringLiteral("didShowOnboarding"), true}});
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.waitForLog(QStringLiteral("Quillory started")));
    const QString window = openHistoryTab(app);
    ASSERT_FALSE(window.isEmpty()) << "the Clipboard History tab did not come up";

    // "Open history with": Ctrl+Shift+V is first in the list, Ctrl+Shift+9 the fourth.
    ASSERT_TRUE(pickInRow(app, window, QStringLiteral("Open"), {"Down", "Down", "Down", "Return"}));
    ASSERT_TRUE(spinUntil([&] { return storedHotKey() == QStringLiteral("cmd-shift-9"); }, 8000)) << storedHotKey().toStdString();

    EXPECT_TRUE(hotKeyOpensPicker(app, QStringLiteral("ctrl+shift+9"))) << "Ctrl+Shift+9 did not open the history picker";
    tool(QStringLiteral("xdotool"), {"key", "Escape"});
    ASSERT_TRUE(spinUntil([&] { return !pickerShows(app); }, 8000));
    tool(QStringLiteral("xdotool"), {"key", "ctrl+shift+v"});
    EXPECT_FALSE(spinUntil([&] { return pickerShows(app); }, 1500)) << "the old combination still opens the picker";
    {
        OtherClient other;
        ASSERT_TRUE(other.display);
        EXPECT_TRUE(other.grab(XK_v, ControlMask | ShiftMask)) << "Ctrl+Shift+V is still held";
    }

    // Another client holds Ctrl+Shift+2 (the third entry): the row refuses it and goes back.
    OtherClient holder;
    ASSERT_TRUE(holder.display);
    ASSERT_TRUE(holder.grab(XK_2, ControlMask | ShiftMask));
    ASSERT_TRUE(pickInRow(app, window, QStringLiteral("Open"), {"Up", "Return"}));
    const QRect g = geometry(window);
    const QRect pane(g.x() + 198, g.y(), g.width() - 198, 460);
    QString seen;
    EXPECT_TRUE(spinUntil([&] {
        seen = readScreen(pane);
        return seen.contains(QStringLiteral("register"));
    }, 8000)) << "no refusal message; the pane reads: " << seen.toStdString();
    EXPECT_TRUE(seen.contains(QStringLiteral("Shift+9"))) << "the picker did not go back: " << seen.toStdString();
    EXPECT_EQ(storedHotKey(), QStringLiteral("cmd-shift-9"));
    EXPECT_TRUE(hotKeyOpensPicker(app, QStringLiteral("ctrl+shift+9"))) << "the previous hot key was lost";
    tool(QStringLiteral("xdotool"), {"key", "Escape"});
    ASSERT_TRUE(app.terminate());
}

TEST_F(GeneralSettingsX11, WithTheClearQuestionOpenACopyStillShowsThePopup) {
    QuilloryProcess app(root.path(), {{QStringLiteral("didShowOnboarding"), true}});
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.waitForLog(QStringLiteral("Quillory started")));
    const QString window = openHistoryTab(app);
    ASSERT_FALSE(window.isEmpty()) << "the Clipboard History tab did not come up";

    const QRect g = geometry(window);
    const QRect pane(g.x() + 198, g.y(), g.width() - 198, 500);
    const QPoint clear = findWord(pane, QStringLiteral("Clear"));
    ASSERT_FALSE(clear.isNull()) << readScreen(pane).toStdString();
    const qsizetype shown = qsizetype(app.visibleWindows(100).size());
    tool(QStringLiteral("xdotool"), {"mousemove", QString::number(clear.x()), QString::number(clear.y())});
    tool(QStringLiteral("xdotool"), {"click", "1"});
    QSet<QString> before;
    ASSERT_TRUE(spinUntil([&] {
        before.clear();
        for (const auto& w : app.visibleWindows(100)) before.insert(w.id);
        return before.size() > shown;  // the question came up
    }, 8000)) << "no confirmation";

    ASSERT_TRUE(app.waitUntilWatching());  // copies count once the watcher has started
    tool(QStringLiteral("xclip"), {"-selection", "clipboard"}, "Copied while the question is open");
    EXPECT_TRUE(spinUntil([&] {
        for (const auto& w : app.visibleWindows(100))
            if (!before.contains(w.id) && w.geometry.height() < 600 && w.geometry.height() > 60) return true;
        return false;
    }, 10000)) << "no popup while the clear question is open";
    ASSERT_TRUE(app.terminate());
}

}  // namespace
