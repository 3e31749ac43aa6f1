// On the test display: the compositing question follows a real compositing manager coming and
// going, and without an X connection the answer keeps see-through frames.
#include "Platform/X11DesktopCompositor.h"

#include "support/SessionDesktop.h"
#include "support/TestCompositor.h"

#include <gtest/gtest.h>

TEST(X11DesktopCompositorX11Test, AnswersWhetherACompositingManagerRuns) {
    const X11DesktopCompositor compositor(SessionDesktop::connection());
    ASSERT_TRUE(SessionDesktop::connection());
    EXPECT_FALSE(compositor.isCompositing()) << "the test display starts without a compositing manager";
    if (!TestCompositor::installed()) GTEST_SKIP() << "xcompmgr is not installed";
    {
        TestCompositor running;
        ASSERT_TRUE(running.start());
        EXPECT_TRUE(compositor.isCompositing());
    }
    EXPECT_FALSE(compositor.isCompositing()) << "asked again, not remembered";
    EXPECT_TRUE(X11DesktopCompositor(nullptr).isCompositing());
}
