// The popup's frame as the X server shows it, over a window of one known colour: with a
// compositing manager its rounded corners show that window through; without one no pixel of the
// frame is black, the corners included, and the frame is the popup's own opaque colour.
#include "Platform/UserDefaults.h"
#include "Actions/ActionRegistry.h"
#include "Platform/X11DesktopCompositor.h"
#include "Popup/PopupPanelController.h"
#include "Widgets/WidgetStyle.h"

#include "support/EventLoopUtil.h"
#include "support/ManualClock.h"
#include "support/PopupDoubles.h"
#include "support/ScreenshotPath.h"
#include "support/SessionDesktop.h"
#include "support/TestCompositor.h"

#include <QApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using testing_support::spinUntil;

const QColor kBehind(200, 40, 160);

QImage onScreen(const QRect& r) {
    return QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
}

bool near(const QColor& a, const QColor& b, int tolerance = 6) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Dark pixels along the frame's edge, three pixels deep (the rows' text lies further in).
int darkEdgePixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const bool edge = x < 3 || y < 3 || x >= image.width() - 3 || y >= image.height() - 3;
            if (edge && image.pixelColor(x, y).lightness() < 40) ++n;
        }
    return n;
}

// The popup of a copy, fully faded in, over a window of the known colour; the frame's pixels as
// the screen shows them.
class PopupFrameX11 : public ::testing::Test {
protected:
    QImage showPopup(const QString& name) {
        behind.setWindowFlags(Qt::FramelessWindowHint);
        QPalette palette = behind.palette();
        palette.setColor(QPalette::Window, kBehind);
        behind.setPalette(palette);
        behind.setAutoFillBackground(true);
        behind.setGeometry(200, 150, 800, 600);
        behind.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&behind));

        PopupPanelController::Environment env = popupDoubles(clock, defaults);
        env.makeWindow = [this](PopupModel& model, std::function<void()> onResize) {
            return PopupWindow::keyless(
                model, std::move(onResize), clock, std::make_shared<X11DesktopCompositor>(SessionDesktop::connection()),
                [](const QUrl&) {}, [] { return true; });
        };
        env.pointerLocation = [] { return QPointF(400, 1000 - 300); };  // y-up on the 1000-high screen
        env.screens = PopupPlacement::qtScreens;
        controller = std::make_unique<PopupPanelController>(std::move(env));
        CopyEvent event;
        event.text = QStringLiteral("copied words");
        controller->show(event);
        QWidget* window = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("QuilloryPopup")) window = w;
        EXPECT_TRUE(window);
        if (!window) return {};
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        for (int i = 0; i < 50 && window->windowOpacity() < PopupPanelController::targetAlpha - 0.001; ++i)
            clock.advance(0.02);
        EXPECT_NEAR(window->windowOpacity(), PopupPanelController::targetAlpha, 0.01) << "the fade did not end";
        frame = window->geometry();
        // Until the server shows the popup's fill in its padding, left of the rows.
        const QColor fill = WidgetStyle::material();
        const QRect padding(frame.left() + 4, frame.center().y(), 1, 1);
        EXPECT_TRUE(spinUntil([&] { return near(onScreen(padding).pixelColor(0, 0), fill, 20); }))
            << "the popup never showed: " << onScreen(padding).pixelColor(0, 0).name().toStdString();
        const QImage shot = onScreen(frame);
        EXPECT_TRUE(shot.save(testing_support::screenshotPath(QStringLiteral("popup"), name)));
        return shot;
    }
    void TearDown() override { controller.reset(); }

    ManualClock clock;
    UserDefaults defaults;
    QWidget behind;
    std::unique_ptr<PopupPanelController> controller;
    QRect frame;
};

TEST_F(PopupFrameX11, WithoutACompositorTheFrameIsOpaqueToItsCorners) {
    ASSERT_FALSE(X11DesktopCompositor(SessionDesktop::connection()).isCompositing());
    const QImage shot = showPopup(QStringLiteral("frame-without-compositor"));
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(darkEdgePixels(shot), 0);
    QColor opaque = WidgetStyle::material();
    opaque.setAlpha(255);
    for (const QPoint corner : {QPoint(1, 1), QPoint(shot.width() - 2, 1), QPoint(1, shot.height() - 2),
                                QPoint(shot.width() - 2, shot.height() - 2)}) {
        EXPECT_TRUE(near(shot.pixelColor(corner), opaque)) << corner.x() << "," << corner.y() << " is "
                                                            << shot.pixelColor(corner).name().toStdString();
    }
}

TEST_F(PopupFrameX11, WithACompositorTheRoundedCornersShowWhatIsBehind) {
    if (!TestCompositor::installed()) GTEST_SKIP() << "xcompmgr is not installed";
    TestCompositor compositor;
    ASSERT_TRUE(compositor.start());
    const QImage shot = showPopup(QStringLiteral("frame-with-compositor"));
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(darkEdgePixels(shot), 0);
    for (const QPoint corner : {QPoint(0, 0), QPoint(shot.width() - 1, 0), QPoint(0, shot.height() - 1),
                                QPoint(shot.width() - 1, shot.height() - 1)})
        EXPECT_TRUE(near(shot.pixelColor(corner), kBehind)) << corner.x() << "," << corner.y() << " is "
                                                             << shot.pixelColor(corner).name().toStdString();
}

}  // namespace
