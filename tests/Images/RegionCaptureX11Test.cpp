#include "App/QuilloryProcess.h"
#include "Images/ScreenCapturer.h"
#include "Platform/X11Pasteboard.h"
#include "Widgets/X11RegionSelector.h"

#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

using e2e::tool;
using testing_support::drainEvents;
using testing_support::spinUntil;

// A window painted half red, half blue, side by side.
class Pattern final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(0, 0, width() / 2, height(), QColor(220, 20, 20));
        painter.fillRect(width() / 2, 0, width() - width() / 2, height(), QColor(20, 20, 220));
    }
};

QByteArray clipboardPNG() {
    return tool(QStringLiteral("xclip"), {"-selection", "clipboard", "-t", "image/png", "-o"});
}

void xdotool(const QStringList& args) { tool(QStringLiteral("xdotool"), args); }
void moveTo(QPoint p) { xdotool({"mousemove", QString::number(p.x()), QString::number(p.y())}); }

class RegionCapture : public ::testing::Test {
protected:
    void SetUp() override {
        pattern.setWindowTitle(QStringLiteral("Pattern"));
        pattern.resize(400, 300);
        pattern.move(300, 250);
        pattern.show();
        ASSERT_TRUE(e2e::waitForPlacement(pattern)) << "the window manager has not placed the pattern";
        drainEvents();  // drawn on the expose; the screen is read over the same connection after it
        // Something of another program's is on the clipboard before each capture.
        tool(QStringLiteral("xclip"), {"-selection", "clipboard"}, "before the capture");
    }
    // Starts a capture and waits for the overlay; false when it never shows.
    bool startCapture() {
        capturer.run([this](ScreenCapturer::Result result, const QString& reason) {
            results.append(result);
            reasons.append(reason);
        });
        return spinUntil(
            [&] {
                const auto overlays = selector.overlays();
                return !overlays.empty() && overlays.front()->windowHandle() &&
                       overlays.front()->windowHandle()->isExposed();
            },
            5000);
    }
    bool waitForResults(int count) { return spinUntil([&] { return results.size() >= count; }, 5000); }

    Pattern pattern;
    X11RegionSelector selector;
    X11Pasteboard clipboard{QGuiApplication::clipboard()};
    ScreenCapturer capturer{selector, clipboard};
    QList<ScreenCapturer::Result> results;
    QStringList reasons;
};

}  // namespace

TEST_F(RegionCapture, ADragPutsThatPartOfTheScreenOnTheClipboard) {
    const QPoint origin = pattern.mapToGlobal(QPoint(0, 0));
    const QPoint from = origin + QPoint(150, 100), to = origin + QPoint(250, 180);  // across the middle
    const QPoint inside = origin + QPoint(175, 140);
    const QColor undimmed = e2e::screenColour(inside);
    ASSERT_TRUE(startCapture());
    moveTo(from);
    xdotool({"mousedown", "1"});
    moveTo(from + QPoint(50, 40));
    moveTo(to);
    // The selection shows the screen undimmed.
    EXPECT_TRUE(spinUntil([&] { return e2e::screenColour(inside) == undimmed; }, 5000)) << "no selection shows";
    // The overlay mid-drag, as the user sees it.
    const QString shots = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../capture-screenshots"));
    QDir().mkpath(shots);
    QGuiApplication::primaryScreen()->grabWindow(0).save(QDir(shots).filePath(QStringLiteral("region-overlay-drag.png")));
    xdotool({"mouseup", "1"});
    ASSERT_TRUE(waitForResults(1));
    drainEvents();  // a second completion would come from what is queued already
    EXPECT_EQ(results, QList<ScreenCapturer::Result>{ScreenCapturer::Result::finished});
    EXPECT_TRUE(selector.overlays().empty());

    const QImage image = QImage::fromData(clipboardPNG(), "PNG");
    ASSERT_FALSE(image.isNull()) << "no PNG on the clipboard";
    EXPECT_EQ(image.size(), QSize(100, 80));
    EXPECT_EQ(image.pixelColor(10, 40), QColor(220, 20, 20));
    EXPECT_EQ(image.pixelColor(90, 40), QColor(20, 20, 220));
    EXPECT_EQ(results.size(), 1) << "the completion came more than once";
}

TEST_F(RegionCapture, EscapeAndAClickLeaveTheClipboardAsItWas) {
    ASSERT_TRUE(startCapture());
    xdotool({"key", "Escape"});
    ASSERT_TRUE(waitForResults(1));
    EXPECT_FALSE(tool(QStringLiteral("xclip"), {"-selection", "clipboard", "-t", "TARGETS", "-o"}).contains("image/png"));
    EXPECT_EQ(tool(QStringLiteral("xclip"), {"-selection", "clipboard", "-o"}), QByteArray("before the capture"));

    ASSERT_TRUE(startCapture());
    moveTo(pattern.mapToGlobal(QPoint(100, 100)));
    xdotool({"click", "1"});
    ASSERT_TRUE(waitForResults(2));
    EXPECT_EQ(tool(QStringLiteral("xclip"), {"-selection", "clipboard", "-o"}), QByteArray("before the capture"));
    drainEvents();  // a second completion would come from what is queued already
    EXPECT_EQ(results.size(), 2);
    EXPECT_EQ(results.last(), ScreenCapturer::Result::finished);
}
