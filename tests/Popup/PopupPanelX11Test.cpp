// On a real X display: the popup maps next to the pointer and leaves the keyboard focus
// where it was.
#include "Popup/KeylessPanel.h"
#include "Actions/ActionRegistry.h"
#include "Platform/UserDefaults.h"
#include "Popup/PopupPanelController.h"
#include "support/ManualClock.h"
#include "support/PopupDoubles.h"
#include "support/WindowManagerSentinel.h"

#include <QApplication>
#include <QCursor>
#include <QLineEdit>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace {

// The tool's output, or none when it failed.
std::optional<QString> xdotool(const QStringList& arguments) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), arguments);
    if (!p.waitForFinished(5000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

}  // namespace

TEST(PopupPanelX11Test, ShowMapsNearThePointerWithoutTakingFocus) {
    if (!xdotool({"getmouselocation"})) GTEST_SKIP() << "xdotool cannot reach the display";

    // The app the user is typing in.
    QLineEdit editor;
    editor.setWindowTitle(QStringLiteral("editor"));
    editor.setGeometry(900, 600, 300, 40);
    editor.show();
    editor.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
    const auto focusBefore = xdotool({"getwindowfocus"});
    ASSERT_TRUE(focusBefore && !focusBefore->isEmpty());

    ASSERT_TRUE(xdotool({"mousemove", "400", "300"}));
    QTRY_COMPARE(QCursor::pos(), QPoint(400, 300));

    ManualClock clock;
    UserDefaults defaults;
    QWidget* window = nullptr;
    PopupPanelController::Environment env = popupOnTheDisplay(clock, defaults, window);
    PopupPanelController controller(std::move(env));

    CopyEvent event;
    event.text = QStringLiteral("copied words");
    controller.show(event);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    // 10 right of and 12 below the pointer (Qt's y grows downwards).
    EXPECT_EQ(window->geometry().topLeft(), QPoint(410, 312));
    const QString popupId = QString::number(window->winId());
    const auto visible = xdotool({"search", "--onlyvisible", "--name", "^Quillory$"});
    ASSERT_TRUE(visible);
    EXPECT_TRUE(visible->split('\n').contains(popupId));

    // Whatever the window manager makes of the new window, it has made it by now.
    ASSERT_TRUE(testing_support::windowManagerCaughtUp()) << "the window manager does not answer";
    EXPECT_EQ(xdotool({"getwindowfocus"}), focusBefore);
    EXPECT_TRUE(editor.isActiveWindow());
    EXPECT_FALSE(window->isActiveWindow());

    // Typing still goes to the editor.
    ASSERT_TRUE(xdotool({"type", "--delay", "0", "ok"}));
    QTRY_COMPARE(editor.text(), QStringLiteral("ok"));

    controller.dismiss();
    clock.advance(0.2);
    QTRY_VERIFY(!window->isVisible());
}
