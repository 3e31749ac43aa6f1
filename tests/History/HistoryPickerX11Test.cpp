// The history picker's type-filter row as the X server shows it, with and without a compositing
// manager: the row carries the picker's own background, not a black band, and the unselected
// "Text" and "Image" chips can be read.
#include "History/HistoryPickerTestSupport.h"

#include "History/HistoryPickerFaces.h"
#include "History/HistoryPickerView.h"
#include "History/HistoryTypeFilterBarView.h"
#include "History/HistoryWindowController.h"
#include "Platform/X11DesktopCompositor.h"
#include "Widgets/WidgetStyle.h"
#include "support/FakeWorkspace.h"
#include "support/ScreenshotPath.h"
#include "support/SessionDesktop.h"
#include "support/TestCompositor.h"

#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using testing_support::spinUntil;

QImage onScreen(const QRect& r) {
    return QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
}

QRect globalRect(const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

bool near(const QColor& a, const QColor& b, int tolerance = 8) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Pixels of the picture that stand out from the background: the chip's text and outline.
int inkPixels(const QImage& image, const QColor& background) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (!near(image.pixelColor(x, y), background, 40)) ++n;
    return n;
}

int blackPixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).lightness() < 40) ++n;
    return n;
}

class PickerFilterRowX11 : public PickerTest {
protected:
    // Opens the picker over a text and an image clip and checks the row as the screen shows it.
    void checkTheRow(const QString& name) {
        seed({"alpha", "[image]", "beta"});
        HistoryWindowController::Queries queries;
        queries.typeTag = [](const ClipItem& c) { return c.content.asText() ? QStringLiteral("Text") : QStringLiteral("Image"); };
        HistoryPickerFaces faces;
        HistoryWindowController picker(*store, searchCaches, previews, desktop, faces, clock, defaults, queries,
                                       HistoryPickerModel::Work::inlineWork);
        picker.show(false, 0);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(picker.panel()));
        auto* view = picker.panel()->findChild<HistoryPickerView*>();
        ASSERT_TRUE(view && view->filterBar());
        HistoryTypeFilterBarView* bar = view->filterBar();
        QToolButton* text = bar->chip(QStringLiteral("Text"));
        QToolButton* image = bar->chip(QStringLiteral("Image"));
        ASSERT_TRUE(text && image) << "no Text and Image chips";

        // The picker's own background, as the server shows it beside the search field.
        const QRect field = globalRect(picker.panel()).adjusted(0, 0, 0, -picker.panel()->height() + 4);
        QColor background;
        ASSERT_TRUE(spinUntil([&] {
            background = onScreen(QRect(field.topRight() - QPoint(6, -2), QSize(1, 1))).pixelColor(0, 0);
            return near(background, WidgetStyle::material(), 12);
        })) << "the picker never showed; the screen shows " << background.name().toStdString();

        const QRect strip = globalRect(bar->strip());
        const QImage row = onScreen(strip);
        EXPECT_TRUE(row.save(testing_support::screenshotPath(QStringLiteral("history"), name)));
        // Between and around the chips (their own text may be dark), nothing is black.
        QImage around = row;
        for (QToolButton* chip : bar->strip()->widget()->findChildren<QToolButton*>()) {
            const QRect r = globalRect(chip).translated(-strip.topLeft());
            for (int y = std::max(0, r.top()); y <= std::min(around.height() - 1, r.bottom()); ++y)
                for (int x = std::max(0, r.left()); x <= std::min(around.width() - 1, r.right()); ++x)
                    around.setPixelColor(x, y, background);
        }
        EXPECT_EQ(blackPixels(around), 0) << "a dark band behind the chips";
        // Right of the last chip the row is the picker's background.
        const QRect last = globalRect(image);
        const QColor after = onScreen(QRect(QPoint(last.right() + 20, last.center().y()), QSize(1, 1))).pixelColor(0, 0);
        EXPECT_TRUE(near(after, background)) << after.name().toStdString() << " beside the chips";
        for (QToolButton* chip : {text, image})
            EXPECT_GT(inkPixels(onScreen(globalRect(chip)), background), 20)
                << chip->text().toStdString() << " cannot be seen unselected";
    }

    FakeWorkspace desktop;
};

TEST_F(PickerFilterRowX11, WithoutACompositorTheRowIsThePickersBackground) {
    ASSERT_FALSE(X11DesktopCompositor(SessionDesktop::connection()).isCompositing());
    checkTheRow(QStringLiteral("filter-row-without-compositor"));
}

TEST_F(PickerFilterRowX11, WithACompositorTheRowIsThePickersBackground) {
    if (!TestCompositor::installed()) GTEST_SKIP() << "xcompmgr is not installed";
    TestCompositor compositor;
    ASSERT_TRUE(compositor.start());
    checkTheRow(QStringLiteral("filter-row-with-compositor"));
}

}  // namespace
