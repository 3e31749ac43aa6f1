// The real program started as on a Wayland desktop, beside the test display: it runs wholly on
// X11 (XWayland on a real desktop), shows its popup there after a copy, and says once in its log
// what the session keeps.
#include "App/QuilloryProcess.h"

#include "Platform/DisplaySession.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using e2e::QuilloryProcess;
using e2e::tool;
using testing_support::spinUntil;

namespace {

TEST(WaylandSessionX11, ItRunsOnX11ShowsThePopupAtThePointerAndSaysWhatTheSessionKeepsOnce) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    QProcessEnvironment wayland;
    wayland.insert("XDG_SESSION_TYPE", "wayland");
    // No compositor answers there.
    wayland.insert("WAYLAND_DISPLAY", "wayland-quillory-test");
    // As Wayland desktops often set it for Qt programs. Had Qt been asked for its Wayland
    // platform, it would have found no compositor (or no plugin) and ended the program.
    wayland.insert("QT_QPA_PLATFORM", "wayland");
    QuilloryProcess app(root.path(), {{QStringLiteral("didShowOnboarding"), true}}, wayland);
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.waitUntilWatching()) << app.log().toStdString();

    const QPoint pointer(700, 400);
    tool("xdotool", {"mousemove", QString::number(pointer.x()), QString::number(pointer.y())});
    tool("xclip", {"-selection", "clipboard"}, "copied on a Wayland desktop");
    std::vector<QuilloryProcess::Window> windows;
    ASSERT_TRUE(spinUntil([&] { return !(windows = app.visibleWindows()).empty(); }, 10000)) << app.log().toStdString();
    const QRect popup = windows.front().geometry;
    EXPECT_TRUE(popup.adjusted(-60, -60, 60, 60).contains(pointer))
        << popup.x() << "," << popup.y() << " " << popup.width() << "x" << popup.height();

    EXPECT_EQ(app.log().count(DisplaySession::waylandNotice), 1) << app.log().toStdString();
    EXPECT_TRUE(app.terminate());
    EXPECT_EQ(app.log().count(DisplaySession::waylandNotice), 1);
}

}  // namespace
