#include "App/QuilloryProcess.h"
#include "Clipboard/ClipItem.h"

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using e2e::QuilloryProcess;
using e2e::tool;
using testing_support::spinUntil;

const QString kWords = QStringLiteral("Meeting moved to Thursday");

// Rendered text on the left, a flat colour on the right.
class Board final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(30);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(30, 70, kWords);
        painter.fillRect(0, 150, width(), 100, QColor(255, 128, 0));
    }
};

void xdotool(const QStringList& args) { tool(QStringLiteral("xdotool"), args); }
void moveTo(QPoint p) { xdotool({"mousemove", QString::number(p.x()), QString::number(p.y())}); }
QString clipboardText() { return QString::fromUtf8(tool(QStringLiteral("xclip"), {"-o", "-selection", "clipboard"})); }
QString shotFolder() {
    QDir dir(QCoreApplication::applicationDirPath());
    dir.cdUp();
    dir.mkpath(QStringLiteral("capture-screenshots"));
    return dir.filePath(QStringLiteral("capture-screenshots"));
}

// The program's windows at least this big: the overlay covers the screen, the popup is smaller.
std::vector<QuilloryProcess::Window> windowsOf(const QuilloryProcess& app, int minWidth, int maxWidth) {
    std::vector<QuilloryProcess::Window> out;
    for (const auto& w : app.visibleWindows(minWidth))
        if (w.geometry.width() <= maxWidth) out.push_back(w);
    return out;
}

class CaptureRoad : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        board.setWindowTitle(QStringLiteral("Board"));
        board.resize(700, 260);
        board.move(200, 200);
        board.show();
        ASSERT_TRUE(e2e::waitForPlacement(board));
        ASSERT_TRUE(spinUntil([&] { return e2e::screenColour(board.mapToGlobal(kUncovered)) == QColor(255, 128, 0); }, 5000))
            << "the board is not drawn";
    }
    // A point of the board that no drag here covers: the overlay's dimming shows there.
    static constexpr QPoint kUncovered{650, 200};

    // Ctrl+Shift+7, a drag over the board's part from `from` to `to`, and the image popup's window.
    QString captureAndWaitForPopup(const QuilloryProcess& app, QPoint from, QPoint to, const char* shotName) {
        const QPoint middle = board.mapToGlobal((from + to) / 2);
        const QColor undimmed = e2e::screenColour(middle);
        // A popup of an earlier capture may still be up (they stay 30 s here): the new one is the
        // popup standing where none stood before.
        QList<QRect> earlier;
        for (const auto& w : windowsOf(app, 100, 1000)) earlier.append(w.geometry);
        moveTo(board.mapToGlobal(QPoint(350, 130)));
        xdotool({"key", "--clearmodifiers", "ctrl+shift+7"});
        const bool overlay = spinUntil([&] { return !windowsOf(app, 1500, 100000).empty(); }, 10000);
        EXPECT_TRUE(overlay) << "no overlay";
        if (!overlay) return {};
        // The overlay has painted (dimming the screen), and took the keyboard as it did.
        EXPECT_TRUE(spinUntil([&] { return e2e::screenColour(board.mapToGlobal(kUncovered)) != QColor(255, 128, 0); }, 10000))
            << "the overlay does not dim the screen";
        moveTo(board.mapToGlobal(from));
        xdotool({"mousedown", "1"});
        moveTo(middle);
        moveTo(board.mapToGlobal(to));
        // The selection shows the screen undimmed.
        EXPECT_TRUE(spinUntil([&] { return e2e::screenColour(middle) == undimmed; }, 10000)) << "no selection shows";
        QGuiApplication::primaryScreen()->grabWindow(0).save(QDir(shotFolder()).filePath(shotName));
        xdotool({"mouseup", "1"});
        QString popup;
        spinUntil([&] {
            popup.clear();
            for (const auto& w : windowsOf(app, 100, 1000))
                if (!earlier.contains(w.geometry)) popup = w.id;
            return !popup.isEmpty() && windowsOf(app, 1500, 100000).empty();
        }, 10000);
        return popup;
    }
    static QRect frameOf(const QuilloryProcess& app, const QString& window) {
        for (const auto& w : windowsOf(app, 100, 1000))
            if (w.id == window) return w.geometry;
        return {};
    }
    // A point on row `n` of the image popup, once it shows its header and four rows, read where the
    // popup stood before and after the look: a popup still finding its place is read again.
    static std::optional<QPoint> popupRow(const QuilloryProcess& app, const QString& window, int n) {
        std::optional<QPoint> at;
        spinUntil([&] {
            const QRect frame = frameOf(app, window);
            const auto line = frame.isValid() ? textLine(frame, n, 5) : std::nullopt;
            if (!line || frameOf(app, window) != frame) return false;
            at = frame.topLeft() + QPoint(80, *line);
            return true;
        }, 10000);
        return at;
    }

    // The popup's lines of text from the top, found by looking: "Image copied", then one line
    // per row ("Save to Folder…", "Extract Text", "Analyze Colors", …). The y of line n, once at least
    // `atLeast` lines show.
    static std::optional<int> textLine(const QRect& popup, int n, int atLeast) {
        const QImage shot =
            QGuiApplication::primaryScreen()->grabWindow(0, popup.x(), popup.y(), popup.width(), popup.height()).toImage();
        const QColor background = shot.pixelColor(shot.width() - 6, shot.height() / 2);
        QList<QPair<int, int>> bands;
        for (int y = 0; y < shot.height(); ++y) {
            bool ink = false;
            for (int x = 84; x < qMin(200, shot.width()) && !ink; ++x)
                ink = qAbs(shot.pixelColor(x, y).lightness() - background.lightness()) > 60;
            if (!ink) continue;
            if (!bands.isEmpty() && bands.last().second >= y - 3) bands.last().second = y;
            else bands.append({y, y});
        }
        bands.removeIf([](const QPair<int, int>& b) { return b.second - b.first < 4; });
        if (bands.size() <= n || bands.size() < atLeast) {
            for (const auto& b : bands) std::fprintf(stderr, "text line %d–%d\n", b.first, b.second);
            return std::nullopt;
        }
        return (bands[n].first + bands[n].second) / 2;
    }

    QTemporaryDir root;
    Board board;
};

}  // namespace

TEST_F(CaptureRoad, TheCaptureKeyPutsARegionInTheHistoryAndItsActionsWork) {
    QuilloryProcess app(root.path(), {{QStringLiteral("actionsCopyShortcut"), QStringLiteral("opt-c")},
                                      {QStringLiteral("didShowOnboarding"), true},
                                      {QStringLiteral("popupStaySeconds"), 30}});
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.waitForLog(QStringLiteral("Quillory started")));
    ASSERT_TRUE(spinUntil([&] { return app.log().contains(QRegularExpression(QStringLiteral("Capture hotkey .* registered: true"))); },
                          15000)) << "the capture key is not registered";
    ASSERT_TRUE(app.waitUntilWatching());

    const QString popup = captureAndWaitForPopup(app, QPoint(15, 20), QPoint(620, 100), "capture-drag-text.png");
    ASSERT_FALSE(popup.isEmpty()) << "no image popup";
    const auto extract = popupRow(app, popup, 2);
    ASSERT_TRUE(extract) << "the popup shows no rows";
    const QRect frame = frameOf(app, popup);
    QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
        .save(QDir(shotFolder()).filePath(QStringLiteral("capture-image-popup.png")));
    ASSERT_TRUE(spinUntil(
        [&] {
            const auto items = ClipItem::decodeList(AtomicFile::read(app.historyFile()));
            return items && !items->isEmpty() && items->first().content.isImage();
        },
        15000))
        << "the capture is not in the history";
    const auto items = ClipItem::decodeList(AtomicFile::read(app.historyFile()));
    EXPECT_EQ(items->first().content.asImage()->pixelSize, (ClipItem::PixelSize{605, 80}));

    moveTo(*extract);
    xdotool({"click", "1"});
    EXPECT_TRUE(spinUntil([&] { return clipboardText() == kWords; }, 20000)) << clipboardText().toStdString();

    // A flat colour, and its report.
    const QString second = captureAndWaitForPopup(app, QPoint(100, 170), QPoint(300, 230), "capture-drag-colour.png");
    ASSERT_FALSE(second.isEmpty()) << "no image popup for the second capture";
    const auto colors = popupRow(app, second, 3);
    ASSERT_TRUE(colors) << "the popup shows no rows";
    moveTo(*colors);
    xdotool({"click", "1"});
    EXPECT_TRUE(spinUntil([&] { return clipboardText() == QStringLiteral("#FF8000  rgb(255, 128, 0)    \u2014 100%"); },
                          15000))
        << clipboardText().toStdString();
    EXPECT_TRUE(app.terminate());
}
