// The popup's frame as the view paints it, asked of a screen with and without a compositing
// manager: rounded with see-through corners, or opaque to its square corners.
#include "Popup/PopupView.h"
#include "Widgets/WidgetStyle.h"

#include "support/FakeDesktopCompositor.h"
#include "support/ManualClock.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// The view's pixels with their alpha, as the window's surface holds them.
QImage painted(QWidget& view) {
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image.convertToFormat(QImage::Format_ARGB32);
}

TEST(PopupViewFrame, TheFrameFollowsWhetherTheScreenComposites) {
    for (const bool compositing : {true, false}) {
        ManualClock clock;
        PopupModel model;
        PopupViewOptions options;
        options.clock = &clock;
        options.animated = false;
        auto compositor = std::make_shared<FakeDesktopCompositor>(compositing);
        options.compositor = compositor;
        PopupView view(model, options);
        view.resize(280, 140);
        view.show();
        const QImage image = painted(view);
        const QList<QPoint> corners = {QPoint(0, 0), QPoint(279, 0), QPoint(0, 139), QPoint(279, 139)};
        for (const QPoint& corner : corners) {
            const QColor pixel = image.pixelColor(corner);
            if (compositing) {
                EXPECT_EQ(pixel.alpha(), 0) << "rounded corner " << corner.x() << "," << corner.y();
            } else {
                EXPECT_EQ(pixel.alpha(), 255) << "square corner " << corner.x() << "," << corner.y();
                EXPECT_LT(pixel.lightness(), 250);  // the frame's line
                EXPECT_GT(pixel.lightness(), 200);
            }
        }
        // Inside the frame the fill is see-through only where the screen can blend it.
        const QColor inside = image.pixelColor(4, 70);
        EXPECT_EQ(inside.alpha(), compositing ? WidgetStyle::material().alpha() : 255);
        if (!compositing) EXPECT_EQ(inside.rgb() & 0xffffffu, WidgetStyle::material().rgb() & 0xffffffu);

        // Asked again at the next show: the answer may change while the program runs.
        compositor->compositing = !compositing;
        view.hide();
        view.show();
        EXPECT_EQ(painted(view).pixelColor(0, 0).alpha(), compositing ? 255 : 0);
    }
}

}  // namespace
