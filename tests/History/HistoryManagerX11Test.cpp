// The "Clipboard History" window end to end on the test display: the real program over a
// prepared history, opened from the tray menu, driven with xdotool and read back from the
// screen, the clipboard (xclip) and history.json.
#include "Clipboard/ClipItem.h"
#include "Clipboard/ClipboardHistoryStore.h"
#include "Clipboard/ClipboardWriter.h"
#include "Platform/X11Pasteboard.h"
#include "Settings/SettingsX11.h"
#include "support/FixtureHttpServer.h"
#include "support/ScreenshotPath.h"

#include <QDateTime>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include <optional>

#include <X11/Xlib.h>

namespace {

using namespace settings_x11;

const QString kInvoice = QStringLiteral("Quarterly invoice numbers");
const QString kMeeting = QStringLiteral("Meeting moved to Thursday");
const QString kRecipe = QStringLiteral("Pancake recipe with blueberries");

class HistoryManagerX11 : public SettingsWindowX11 {
protected:
    // history.json before the program starts: the three clips, newest first.
    void prepareHistory() {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QList<ClipItem> clips;
        int minutes = 3;
        for (const QString& text : {kInvoice, kMeeting, kRecipe}) {
            ClipItem clip;
            clip.id = QUuid::createUuid();
            clip.content = ClipItem::Content::text(text);
            clip.firstCopied = clip.lastCopied = now.addSecs(-60 * minutes++);
            clip.contentHash = ClipboardHistoryStore::contentHash(text.toUtf8());
            clips.append(clip);
        }
        const QString folder = root.path() + QStringLiteral("/data/Quillory");
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(AtomicFile::write(folder + QStringLiteral("/history.json"), ClipItem::encodeList(clips)).isEmpty());
    }
    QuilloryProcess& start() {
        app.emplace(root.path(), QVariantMap{{QStringLiteral("didShowOnboarding"), true}});
        EXPECT_TRUE(app->started());
        EXPECT_TRUE(app->waitForLog(QStringLiteral("Quillory started")));
        return *app;
    }

    // The manager window: the program's window titled "Clipboard History" that is not the picker,
    // with the place of its body on the screen (xdotool counts the title bar in twice).
    std::optional<QuilloryProcess::Window> managerWindow() const {
        const QStringList titled =
            QString::fromUtf8(tool(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--name", "^Clipboard History$"}))
                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (auto w : app->visibleWindows(500)) {
            if (!titled.contains(w.id) || w.geometry.width() <= 700) continue;
            Display* display = XOpenDisplay(nullptr);
            if (!display) return std::nullopt;
            XWindowAttributes attributes{};
            int x = 0, y = 0;
            ::Window child = 0;
            const ::Window id = ::Window(w.id.toULong());
            if (XGetWindowAttributes(display, id, &attributes) &&
                XTranslateCoordinates(display, id, DefaultRootWindow(display), 0, 0, &x, &y, &child))
                w.geometry = QRect(x, y, attributes.width, attributes.height);
            XCloseDisplay(display);
            return w;
        }
        return std::nullopt;
    }
    // Opens the tray menu and picks "Clipboard History", the second entry (after "Enabled").
    std::optional<QuilloryProcess::Window> openFromTray() {
        if (!openMenu(*app).isValid()) {
            ADD_FAILURE() << "the tray menu did not open";
            return std::nullopt;
        }
        for (const char* key : {"Down", "Down", "Return"}) tool(QStringLiteral("xdotool"), {"key", key});
        std::optional<QuilloryProcess::Window> window;
        // Framed by the window manager (so in its final place) and drawn.
        spinUntil([&] { return (window = managerWindow()) && e2e::framed(window->id) && e2e::drawn(window->geometry); },
                  10000);
        if (!window) ADD_FAILURE() << "the tray entry mapped no Clipboard History window";
        return window;
    }
    // A click where a word shows inside an area of the window (relative to its top left).
    bool clickWord(const QuilloryProcess::Window& window, const QRect& area, const QString& word) {
        const QRect onScreen = area.translated(window.geometry.topLeft());
        QPoint at;
        spinUntil([&] { return !(at = findWord(onScreen, word)).isNull(); }, 5000);
        if (at.isNull()) {
            ADD_FAILURE() << "no “" << word.toStdString() << "” in: " << readScreen(onScreen).toStdString();
            return false;
        }
        tool(QStringLiteral("xdotool"), {"mousemove", QString::number(at.x()), QString::number(at.y())});
        // What the caller does next (typing, reading the screen) comes after the click: the
        // program takes its input events in the order the X server sent them.
        tool(QStringLiteral("xdotool"), {"click", "1"});
        return true;
    }
    // The window's parts, relative to its top left: the sidebar list, the detail pane's
    // header, the clip's text and the footer with the label and key fields.
    static QRect sidebar(const QuilloryProcess::Window& w) { return {0, 0, 300, w.geometry.height()}; }
    static QRect header(const QuilloryProcess::Window& w) { return {300, 0, w.geometry.width() - 300, 50}; }
    static QRect clipText(const QuilloryProcess::Window& w) { return {300, 50, w.geometry.width() - 300, 120}; }
    static QRect footer(const QuilloryProcess::Window& w) {
        return {300, w.geometry.height() - 140, w.geometry.width() - 300, 140};
    }
    QString read(const QuilloryProcess::Window& w, const QRect& area) const {
        return readScreen(area.translated(w.geometry.topLeft()));
    }
    bool reads(const QuilloryProcess::Window& w, const QRect& area, const QString& text) const {
        QString seen;
        const bool ok = spinUntil([&] { return (seen = read(w, area)).contains(text, Qt::CaseInsensitive); }, 8000);
        if (!ok) ADD_FAILURE() << "expected “" << text.toStdString() << "”, the screen reads: " << seen.toStdString();
        return ok;
    }
    static void screenshot(const QString& name) {
        QGuiApplication::primaryScreen()->grabWindow(0).save(testing_support::screenshotPath(QStringLiteral("manager-x11"), name));
    }
    void closeWindow(const QuilloryProcess::Window& w) {
        tool(QStringLiteral("xdotool"), {"windowactivate", "--sync", w.id});
        tool(QStringLiteral("xdotool"), {"key", "alt+F4"});
        EXPECT_TRUE(spinUntil([&] { return !managerWindow(); }, 5000)) << "Alt+F4 left the window up";
    }

    std::optional<QuilloryProcess> app;
};

TEST_F(HistoryManagerX11, TheTrayEntryMapsTheWindowAndCopyPutsTheClickedClipOnTheClipboard) {
    prepareHistory();
    start();
    const auto window = openFromTray();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->geometry.size(), QSize(820, 560));
    // Centred on the screen, give or take the window manager's frame.
    const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
    EXPECT_LE((window->geometry.center() - centre).manhattanLength(), 40) << window->geometry.x() << "," << window->geometry.y();
    // The newest clip is selected on the first show.
    EXPECT_TRUE(reads(*window, clipText(*window), QStringLiteral("Quarterly")));
    screenshot(QStringLiteral("first-show"));

    ASSERT_TRUE(clickWord(*window, sidebar(*window), QStringLiteral("Meeting")));
    EXPECT_TRUE(reads(*window, clipText(*window), QStringLiteral("Meeting")));
    ASSERT_TRUE(clickWord(*window, header(*window), QStringLiteral("Copy")));
    EXPECT_TRUE(spinUntil([] { return e2e::tool(QStringLiteral("xclip"), {"-o", "-selection", "clipboard"}) == kMeeting.toUtf8(); }, 5000))
        << e2e::tool(QStringLiteral("xclip"), {"-o", "-selection", "clipboard"}).toStdString();
    const QString targets = QString::fromUtf8(tool(QStringLiteral("xclip"), {"-o", "-selection", "clipboard", "-t", "TARGETS"}));
    const QString marker = X11Pasteboard::targetsForType(ClipboardWriter::generatedMarker).constFirst();
    EXPECT_TRUE(targets.split(QLatin1Char('\n')).contains(marker)) << targets.toStdString();
    // Copying back never pastes: the window stays up.
    EXPECT_TRUE(managerWindow());
    EXPECT_TRUE(app->terminate());
}

TEST_F(HistoryManagerX11, ALabelAndTheKeyAreSavedAndReopeningKeepsTheSelectionAndThePlace) {
    prepareHistory();
    start();
    auto window = openFromTray();
    ASSERT_TRUE(window);
    // The recipe clip as history.json holds it.
    auto stored = [&] {
        std::optional<ClipItem> found;
        if (const auto clips = ClipItem::decodeList(AtomicFile::read(app->historyFile())))
            for (const ClipItem& clip : *clips)
                if (clip.content.asText() && clip.content.asText()->plain == kRecipe) found = clip;
        return found;
    };

    ASSERT_TRUE(clickWord(*window, sidebar(*window), QStringLiteral("Pancake")));
    ASSERT_TRUE(reads(*window, clipText(*window), QStringLiteral("Pancake")));
    ASSERT_TRUE(clickWord(*window, footer(*window), QStringLiteral("label")));
    tool(QStringLiteral("xdotool"), {"type", "--delay", "40", "Breakfast"});
    tool(QStringLiteral("xdotool"), {"key", "Return"});
    // Return alone saves it, with the same clip still selected.
    EXPECT_TRUE(spinUntil([&] { return stored() && stored()->label == QStringLiteral("Breakfast"); }, 5000));
    ASSERT_TRUE(clickWord(*window, footer(*window), QStringLiteral("Key")));
    tool(QStringLiteral("xdotool"), {"type", "--delay", "40", "k"});
    // Assigning a key pins the clip: the header offers Unpin.
    EXPECT_TRUE(reads(*window, header(*window), QStringLiteral("Unpin")));
    screenshot(QStringLiteral("label-and-key"));

    // Pinned, the recipe now leads the list; the user selects the meeting note (listed last),
    // drags the window aside, closes it and opens it again from the tray.
    ASSERT_TRUE(clickWord(*window, sidebar(*window), QStringLiteral("Meeting")));
    ASSERT_TRUE(reads(*window, clipText(*window), QStringLiteral("Meeting")));
    // Moved once it returns; the program hears of it before the close that follows.
    tool(QStringLiteral("xdotool"), {"windowmove", "--sync", window->id, "120", "140"});
    const auto dragged = managerWindow();
    ASSERT_TRUE(dragged);
    const QRect moved = dragged->geometry;
    ASSERT_LE((moved.topLeft() - QPoint(120, 140)).manhattanLength(), 60) << moved.x() << "," << moved.y();
    closeWindow(*window);
    window = openFromTray();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->geometry, moved) << "the window did not come back where the user left it";
    EXPECT_TRUE(reads(*window, clipText(*window), QStringLiteral("Meeting")));
    screenshot(QStringLiteral("reopened"));

    ASSERT_TRUE(app->terminate());
    const auto clips = ClipItem::decodeList(AtomicFile::read(app->historyFile()));
    ASSERT_TRUE(clips);
    ASSERT_EQ(clips->size(), 3);
    const auto recipe = stored();
    ASSERT_TRUE(recipe);
    EXPECT_EQ(recipe->label, QStringLiteral("Breakfast"));
    EXPECT_EQ(recipe->shortcut, QStringLiteral("k"));
    EXPECT_TRUE(recipe->pinned);
    for (const ClipItem& other : *clips) {
        if (other.id != recipe->id) EXPECT_FALSE(other.label || other.shortcut || other.pinned);
    }
}

TEST_F(HistoryManagerX11, FetchingThePreviewOfALinkToThisMachineEndsInRetryWithNothingSent) {
    FixtureHttpServer server;
    ASSERT_TRUE(server.start());
    server.page("/page", "<html><head><title>Local page</title></head></html>");
    const QString link = server.url(QStringLiteral("/page"));
    start();
    ASSERT_TRUE(app->waitUntilWatching());  // the watcher starts from the clipboard as it finds it
    tool(QStringLiteral("xclip"), {"-selection", "clipboard"}, link.toUtf8());
    ASSERT_TRUE(app->waitForLog(QStringLiteral("Copy event:")));
    ASSERT_TRUE(spinUntil([&] { return app->visibleWindows(150).empty(); }, 10000)) << "the copy popup stays";

    const auto window = openFromTray();
    ASSERT_TRUE(window);
    ASSERT_TRUE(clickWord(*window, QRect(300, 40, window->geometry.width() - 300, 80), QStringLiteral("Fetch")));
    EXPECT_TRUE(reads(*window, QRect(300, 40, window->geometry.width() - 300, 80), QStringLiteral("retry")));
    screenshot(QStringLiteral("link-refused"));
    // A request the program sent before showing "retry" is in before one of the test's own.
    ASSERT_TRUE(server.sendOwnRequest("/sentinel"));
    EXPECT_EQ(server.requests().size(), 1) << server.requests().size() - 1 << " request(s) reached the server";
    EXPECT_TRUE(app->terminate());
}

}  // namespace
