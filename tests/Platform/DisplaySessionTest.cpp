#include "Platform/DisplaySession.h"

#include <gtest/gtest.h>

namespace {

TEST(DisplaySession, AWaylandSessionIsToldByItsTypeOrItsDisplay) {
    struct Case {
        const char* sessionType;
        const char* waylandDisplay;
        bool wayland;
    };
    for (const Case c : {Case{"wayland", nullptr, true}, Case{nullptr, "wayland-0", true}, Case{"x11", "wayland-1", true},
                         Case{"x11", nullptr, false}, Case{"tty", "", false}, Case{nullptr, nullptr, false},
                         Case{"Wayland-ish", nullptr, false}}) {
        QProcessEnvironment env;
        if (c.sessionType) env.insert("XDG_SESSION_TYPE", c.sessionType);
        if (c.waylandDisplay) env.insert("WAYLAND_DISPLAY", c.waylandDisplay);
        EXPECT_EQ(DisplaySession::isWayland(env), c.wayland)
            << (c.sessionType ? c.sessionType : "-") << " " << (c.waylandDisplay ? c.waylandDisplay : "-");
    }
}

TEST(DisplaySession, TheNoticeIsPendingOnlyOnWaylandAndUntilShown) {
    DisplaySession x11(false);
    EXPECT_EQ(x11.pendingNotice(), std::nullopt);
    DisplaySession wayland(true);
    EXPECT_EQ(wayland.pendingNotice(), DisplaySession::waylandNotice);
    wayland.noticeShown();
    EXPECT_EQ(wayland.pendingNotice(), std::nullopt);
    EXPECT_TRUE(wayland.isWayland());
}

}  // namespace
