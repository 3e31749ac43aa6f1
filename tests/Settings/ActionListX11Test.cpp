// End to end on the test display: the user's actions in the real program's settings window,
// reordered with the mouse, shared as a link, deleted behind a confirmation that leaves the
// popup free, and an action file opened with Quillory on a fresh profile.
#include "Platform/UserDefaults.h"
#include "Settings/SettingsX11.h"

#include "Actions/ActionShare.h"
#include "Actions/ActionSequenceStore.h"
#include "Actions/CustomActionStore.h"
#include "support/FakeOllamaServer.h"
#include "support/ScreenshotPath.h"

#include "Base/JsonUtil.h"

#include <QFile>
#include <QImage>
#include <QPlainTextEdit>

#include <csignal>
#include <optional>

namespace {

using namespace settings_x11;

QString clipboardText() { return QString::fromUtf8(tool(QStringLiteral("xclip"), {"-o", "-selection", "clipboard"})); }

QString readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The icon buttons at the end of a row, right to left: runs of ink in a thin band across it.
QList<QPoint> iconsRightToLeft(const QRect& band) {
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, band.x(), band.y(), band.width(), band.height()).toImage();
    const QColor paper = shot.pixelColor(shot.width() / 2, 0);
    QList<QPair<int, int>> runs;
    int start = -1;
    for (int x = shot.width() - 1; x >= 0; --x) {
        bool ink = false;
        for (int y = 0; y < shot.height() && !ink; ++y) {
            const QColor c = shot.pixelColor(x, y);
            ink = std::abs(c.red() - paper.red()) + std::abs(c.green() - paper.green()) + std::abs(c.blue() - paper.blue()) > 90;
        }
        if (ink && start < 0) start = x;
        if (!ink && start >= 0) {
            runs.append({x + 1, start});
            start = -1;
        }
    }
    // Merge the strokes of one drawing; a one-pixel border line is no icon.
    QList<QPoint> icons;
    for (qsizetype i = 0; i < runs.size(); ++i) {
        int left = runs[i].first;
        const int right = runs[i].second;
        while (i + 1 < runs.size() && left - runs[i + 1].second <= 3) left = runs[++i].first;
        if (right - left >= 6) icons.append(QPoint(band.x() + (left + right) / 2, band.center().y()));
    }
    return icons;
}

// The insertion line a drag draws over the row it would land on: the first pixel row of the area
// holding a long run of one saturated colour, or nothing.
std::optional<int> insertionLine(const QRect& area) {
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
    for (int y = 0; y < shot.height(); ++y) {
        int run = 0;
        QColor previous;
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            run = c.hsvSaturation() > 100 && (run == 0 || c == previous) ? run + 1 : 0;
            previous = c;
            if (run >= 300) return area.y() + y;
        }
    }
    return std::nullopt;
}

class ActionListX11 : public SettingsWindowX11 {
protected:
    void SetUp() override {
        SettingsWindowX11::SetUp();
        server.models = {QStringLiteral("m")};
        server.capabilities.insert(QStringLiteral("m"), {QStringLiteral("completion")});
    }
    QVariantMap settings() const {
        return {{QStringLiteral("ollamaHost"), server.baseAddress()},
                {QStringLiteral("ollamaModel"), QStringLiteral("m")},
                {QStringLiteral("preferredEngine"), QStringLiteral("ollama")},
                {QStringLiteral("didShowOnboarding"), true}};
    }
    QString storePath() const { return root.path() + QStringLiteral("/data/Quillory/custom-actions.json"); }
    void seed(const QStringList& names) {
        // Seeded before the program starts; adding actions touches no settings.
        UserDefaults defaults;
        ActionSequenceStore sequences(defaults, root.path() + QStringLiteral("/data/Quillory/action-sequences.json"));
        CustomActionStore store(sequences, defaults, storePath());
        for (const QString& name : names) {
            CustomActionStore::Fields fields;
            fields.name = name;
            fields.prompt = QStringLiteral("Rewrite it as ") + name + QStringLiteral(" would");
            store.add(fields);
        }
    }
    static QRect paneOf(const QRect& window) { return QRect(window.x() + 198, window.y(), window.width() - 198, window.height()); }
    static QPoint waitForWord(const QRect& area, const QString& word) {
        QPoint at;
        if (!spinUntil([&] { return !(at = findWord(area, word)).isNull(); }, 10000))
            ADD_FAILURE() << "no “" << word.toStdString() << "”; the screen reads:\n" << readScreen(area).toStdString();
        return at;
    }
    // The row's icon buttons, found from its name: trash first, then rebuild, then share.
    static QList<QPoint> rowIcons(const QRect& window, const QPoint& name) {
        return iconsRightToLeft(QRect(name.x() + 120, name.y() - 8, window.right() - name.x() - 130, 16));
    }
    // A window of the program that is neither the settings window nor one of `others`.
    static bool popupShown(const QuilloryProcess& app, const QStringList& others) {
        for (const auto& w : app.visibleWindows(100))
            if (!others.contains(w.id) && w.geometry.size() != QSize(772, 700) && w.geometry.height() > 60) return true;
        return false;
    }

    FakeOllamaServer server;
};

TEST_F(ActionListX11, DraggingTheThirdActionOntoTheFirstReordersTheStoreAndThePopup) {
    seed({QStringLiteral("Alpha"), QStringLiteral("Bravo"), QStringLiteral("Charlie")});
    QuilloryProcess app(root.path(), settings());
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.waitForLog(QStringLiteral("Quillory started")));
    const QRect window = openActions(app);
    ASSERT_TRUE(window.isValid()) << "no Actions tab";
    const QPoint alpha = waitForWord(paneOf(window), QStringLiteral("Alpha"));
    const QPoint charlie = waitForWord(paneOf(window), QStringLiteral("Charlie"));
    ASSERT_FALSE(alpha.isNull() || charlie.isNull());

    // The drag as a user makes it, watching the screen: each move waits for the picture under the
    // pointer to follow, and the button goes up once the insertion line stands over Alpha. A move
    // the program takes while the page is laying itself out again can miss every row; the hand
    // then moves on a pixel, as a user's does.
    QStringList before;
    for (const auto& w : app.visibleWindows(1)) before.append(w.id);
    const auto dragImage = [&]() -> QRect {
        for (const auto& w : app.visibleWindows(20))
            if (!before.contains(w.id) && w.geometry.height() < 60) return w.geometry;
        return {};
    };
    QPoint hotSpot;  // the picture's corner from the pointer, learnt where the drag began
    const auto moveTo = [&](const QPoint& at) {
        tool(QStringLiteral("xdotool"), {"mousemove", QString::number(at.x()), QString::number(at.y())});
        return spinUntil([&] { return dragImage().topLeft() == at + hotSpot; }, 10000);
    };
    const QRect list(paneOf(window).x(), alpha.y() - 40, paneOf(window).width(), charlie.y() - alpha.y() + 80);
    const auto lineOverAlpha = [&] {
        const std::optional<int> line = insertionLine(list);
        const QPoint name = findWord(list, QStringLiteral("Alpha"));
        return line && !name.isNull() && name.y() > *line && name.y() - *line < 30;
    };

    const QPoint start(charlie.x(), charlie.y() - 12);
    tool(QStringLiteral("xdotool"), {"mousemove", QString::number(charlie.x()), QString::number(charlie.y())});
    tool(QStringLiteral("xdotool"), {"mousedown", "1"});
    tool(QStringLiteral("xdotool"), {"mousemove", QString::number(start.x()), QString::number(start.y())});
    QRect image;
    ASSERT_TRUE(spinUntil([&] { return (image = dragImage()).isValid(); }, 10000)) << "the row did not drag";
    hotSpot = image.topLeft() - start;
    for (int y = start.y() - 8; y > alpha.y(); y -= 8) ASSERT_TRUE(moveTo({start.x(), y})) << "the drag stopped following";
    int nudge = 0;
    ASSERT_TRUE(spinUntil([&] {
        if (!moveTo({start.x() + (nudge++ % 2), alpha.y()})) return false;
        return lineOverAlpha();
    }, 15000)) << "no insertion line over Alpha; the list reads:\n" << readScreen(list).toStdString();
    tool(QStringLiteral("xdotool"), {"mouseup", "1"});

    ASSERT_TRUE(spinUntil([&] {
        const QString stored = readFile(storePath());
        const qsizetype a = stored.indexOf("\"Alpha\""), b = stored.indexOf("\"Bravo\""), c = stored.indexOf("\"Charlie\"");
        return c >= 0 && c < a && a < b;
    }, 8000)) << "custom-actions.json:\n" << readFile(storePath()).toStdString();

    // Closed, then a copy: the popup offers Charlie before Alpha.
    const QRect popup = popupAfterClosingSettings(app, QStringLiteral("reorder me"));
    ASSERT_TRUE(popup.isValid()) << "no popup";
    const QPoint c = waitForWord(popup, QStringLiteral("Charlie"));
    const QPoint a = waitForWord(popup, QStringLiteral("Alpha"));
    EXPECT_LT(c.y(), a.y()) << "the popup reads:\n" << readScreen(popup).toStdString();
    ASSERT_TRUE(app.terminate());
}

TEST_F(ActionListX11, CopyShareLinkPutsTheLinkOnTheClipboardAndNotInTheHistory) {
    seed({QStringLiteral("Alpha")});
    QuilloryProcess app(root.path(), settings());
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.waitForLog(QStringLiteral("Quillory started")));
    const QRect window = openActions(app);
    ASSERT_TRUE(window.isValid()) << "no Actions tab";
    const QPoint alpha = waitForWord(paneOf(window), QStringLiteral("Alpha"));
    const QList<QPoint> icons = rowIcons(window, alpha);
    ASSERT_GE(icons.size(), 3) << "the row's buttons were not found";
    clickAt(icons[2]);  // share
    const QRect below(icons[2].x() - 300, icons[2].y(), 600, 160);
    ASSERT_TRUE(spinUntil([&] { return readScreen(below).contains(QStringLiteral("Copy Share Link")); }, 5000))
        << "no share menu; it reads:\n" << readScreen(below).toStdString();
    tool(QStringLiteral("xdotool"), {"key", "Down", "Return"});

    QString link;
    ASSERT_TRUE(spinUntil([&] { return (link = clipboardText()).startsWith(QStringLiteral("https://quillory.ai/a/#")); }, 8000))
        << "clipboard holds: " << link.toStdString();
    const auto shared = ActionShare::parse(ActionShare::kTextPrefix + link.mid(link.indexOf('#') + 1));
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->name, "Alpha");
    // A copy of the user's after the link goes into the history file: the link had its moment.
    ASSERT_TRUE(app.copySentinel(QStringLiteral("copied after the link")));
    ASSERT_TRUE(spinUntil([&] { return readFile(app.historyFile()).contains(QStringLiteral("copied after the link")); }, 10000))
        << "the history never took the copy after the link";
    EXPECT_FALSE(readFile(app.historyFile()).contains(QStringLiteral("quillory.ai/a/"))) << "the link went into the history";
    ASSERT_TRUE(app.terminate());
}

TEST_F(ActionListX11, WithTheDeleteConfirmationOpenACopyStillOpensThePopup) {
    seed({QStringLiteral("Alpha"), QStringLiteral("Bravo")});
    QuilloryProcess app(root.path(), settings());
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.waitForLog(QStringLiteral("Quillory started")));
    const QRect window = openActions(app);
    ASSERT_TRUE(window.isValid()) << "no Actions tab";
    const QPoint bravo = waitForWord(paneOf(window), QStringLiteral("Bravo"));
    const QList<QPoint> icons = rowIcons(window, bravo);
    ASSERT_GE(icons.size(), 1);
    clickAt(icons[0]);  // trash
    const auto findDialog = [] {
        return QString::fromUtf8(tool(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--name", "^Delete “Bravo”\\?$"}))
            .trimmed();
    };
    QString dialog;
    ASSERT_TRUE(spinUntil([&] { return !(dialog = findDialog()).isEmpty(); }, 8000)) << "no confirmation";
    const QString settings = settingsWindow();

    ASSERT_TRUE(app.waitUntilWatching());  // copies count once the watcher has started
    tool(QStringLiteral("xclip"), {"-selection", "clipboard"}, "Copied while the confirmation is open");
    EXPECT_TRUE(spinUntil([&] { return popupShown(app, {settings, dialog}); }, 10000))
        << "no popup while the delete confirmation is open";
    EXPECT_FALSE(findDialog().isEmpty()) << "the confirmation closed";
    EXPECT_TRUE(readFile(storePath()).contains(QStringLiteral("\"Bravo\""))) << "deleted without a confirmation";
    ASSERT_TRUE(app.terminate());
}

TEST_F(ActionListX11, AnActionFileOpenedOnAFreshProfileOpensItsReview) {
    SharedAction loud;
    loud.name = QStringLiteral("Loud");
    loud.prompt = QStringLiteral("Make it loud");
    loud.script = QStringLiteral("function transform(text) { return 'LOUD'; }");  // never reads its input
    const QString filePath = root.path() + QStringLiteral("/Loud.quilloryaction");
    {
        QFile file(filePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(ActionShare::fileData(loud));
    }
    {
        UserDefaults defaults(root.path() + QStringLiteral("/config/Quillory/defaults.json"));
        const QVariantMap values = settings();
        for (auto it = values.begin(); it != values.end(); ++it) defaults.set(it.key(), it.value());
    }
    QDir().mkpath(root.path() + QStringLiteral("/runtime"));
    QFile::setPermissions(root.path() + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcess app;
    app.setProcessEnvironment(QuilloryProcess::environment(root.path()));
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(QuilloryProcess::program(), {filePath});
    ASSERT_TRUE(app.waitForStarted(5000));
    QString window;
    ASSERT_TRUE(spinUntil([&] { return !(window = settingsWindow()).isEmpty(); }, 15000)) << "no settings window";
    const QRect pane = paneOf(geometry(window));
    QString seen;
    EXPECT_TRUE(spinUntil([&] {
        // The review sits below the built-in actions: the wheel brings it up.
        tool(QStringLiteral("xdotool"), {"mousemove", QString::number(pane.center().x()), QString::number(pane.center().y())});
        tool(QStringLiteral("xdotool"), {"click", "--repeat", "12", "5"});
        seen = readScreen(pane).replace(QLatin1Char('\n'), QLatin1Char(' '));
        // The script's samples, then the check's verdict.
        return seen.contains(QStringLiteral("LOUD")) && seen.contains(QStringLiteral("didn't pass"));
    }, 20000)) << "the pane reads:\n" << seen.toStdString();
    // The failed check's line is red.
    EXPECT_FALSE(findColour(pane, QColor(0xD7, 0x00, 0x15)).isNull()) << "no red line";
    tool(QStringLiteral("xdotool"), {"key", "Return"});  // "Save Action", were it enabled
    // The program takes the wheel after the key: once the form moves, the key has had its effect.
    const QImage beforeWheel = QGuiApplication::primaryScreen()->grabWindow(0, pane.x(), pane.y(), pane.width(), pane.height()).toImage();
    tool(QStringLiteral("xdotool"), {"click", "--repeat", "3", "4"});
    EXPECT_TRUE(spinUntil([&] {
        return QGuiApplication::primaryScreen()->grabWindow(0, pane.x(), pane.y(), pane.width(), pane.height()).toImage() != beforeWheel;
    }, 10000)) << "the form did not scroll";
    EXPECT_FALSE(readFile(storePath()).contains(QStringLiteral("\"Loud\""))) << "a failing script was installed";
    ::kill(pid_t(app.processId()), SIGTERM);
    ASSERT_TRUE(spinUntil([&] { return app.state() == QProcess::NotRunning; }, 10000));
}

// An older file holds two thousand actions, one of them named with two million characters: a
// copy is still recorded and its popup shown, and the settings window opens on the Actions tab
// with the first few listed (the rest behind "Show All") and that name cut short.
TEST_F(ActionListX11, TwoThousandActionsFromAnOlderFileLeaveCopiesThePopupAndSettingsWorking) {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (int i = 0; i < 2000; ++i) {
        CustomAction action;
        action.id = QUuid::createUuid();
        action.name = i == 0      ? QStringLiteral("Aardvark")
                      : i == 1    ? QStringLiteral("Huge") + QString(2000000, QLatin1Char('W'))
                      : i == 1999 ? QStringLiteral("Zebra")
                                  : QStringLiteral("Older action %1").arg(i);
        action.prompt = QStringLiteral("Rewrite it the way number %1 would").arg(i);
        array.push_back(action.toJson());
    }
    QDir().mkpath(root.path() + QStringLiteral("/data/Quillory"));
    {
        QFile file(storePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(JsonUtil::dump(array, 2));
    }
    QuilloryProcess app(root.path(), settings());
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.waitForLog(QStringLiteral("Quillory started")));
    ASSERT_TRUE(app.waitUntilWatching());

    const QString copied = QStringLiteral("Copied beside two thousand actions");
    tool(QStringLiteral("xclip"), {"-selection", "clipboard"}, copied.toUtf8());
    EXPECT_TRUE(spinUntil([&] { return readFile(app.historyFile()).contains(copied); }, 10000)) << "the copy was not recorded";
    EXPECT_TRUE(spinUntil([&] { return popupShown(app, {}); }, 10000)) << "no popup";
    ASSERT_TRUE(spinUntil([&] { return !popupShown(app, {}); }, 20000)) << "the popup stays";

    const QRect window = openActions(app);
    ASSERT_TRUE(window.isValid()) << "no Actions tab";
    const QPoint first = waitForWord(paneOf(window), QStringLiteral("Aardvark"));
    EXPECT_FALSE(first.isNull());
    QGuiApplication::primaryScreen()
        ->grabWindow(0, window.x(), window.y(), window.width(), window.height())
        .save(testing_support::screenshotPath(QStringLiteral("settings"), QStringLiteral("two-thousand-actions")));
    EXPECT_TRUE(findWord(paneOf(window), QStringLiteral("Zebra")).isNull()) << "every row was built";

    // The program still answers: the next copy is recorded too.
    const QString next = QStringLiteral("The next copy after the settings opened");
    tool(QStringLiteral("xclip"), {"-selection", "clipboard"}, next.toUtf8());
    EXPECT_TRUE(spinUntil([&] { return readFile(app.historyFile()).contains(next); }, 10000)) << "the next copy was not recorded";
    ASSERT_TRUE(app.terminate());
}

}  // namespace

namespace {

// An older file holds names that are one character each but hundreds of thousands of units:
// "x" with 300,000 combining accents, and 120,001 women joined into one emoji. Opening the
// Actions tab lays out only their first units, so a copy made while it opens is recorded in its
// usual time, and the rows around them show.
TEST_F(ActionListX11, NamesOfOneHeavyCharacterFromAnOlderFileLeaveTheProgramFreeWhileSettingsOpens) {
    QString joined = QString::fromUcs4(U"\U0001F469", 1);
    for (int i = 1; i < 120001; ++i) joined += QStringLiteral("\u200D") + QString::fromUcs4(U"\U0001F469", 1);
    seed({QStringLiteral("Aardvark"), QStringLiteral("x") + QString(300000, QChar(0x0301)), joined, QStringLiteral("Zebra")});
    QuilloryProcess app(root.path(), settings());
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.waitForLog(QStringLiteral("Quillory started")));
    ASSERT_TRUE(app.waitUntilWatching());

    ASSERT_TRUE(openMenu(app).isValid());
    chooseSettingsItem();
    QString window;
    ASSERT_TRUE(spinUntil([&] { return !(window = settingsWindow()).isEmpty(); }, 10000));
    const QRect g = geometry(window);
    const QPoint actionsTab = waitForColour(QRect(g.x(), g.y() - 30, 198, 200), QColor(0xFF, 0x2D, 0x55));
    ASSERT_FALSE(actionsTab.isNull());
    clickAt(actionsTab);
    // Copied while the tab lays its rows out.
    const QString copied = QStringLiteral("Copied while the Actions tab opened");
    tool(QStringLiteral("xclip"), {"-selection", "clipboard"}, copied.toUtf8());
    EXPECT_TRUE(spinUntil([&] { return readFile(app.historyFile()).contains(copied); }, 10000)) << "the copy was not recorded";
    ASSERT_TRUE(settingsTitleReads(window, QStringLiteral("Actions")));
    EXPECT_FALSE(waitForWord(paneOf(g), QStringLiteral("Aardvark")).isNull());
    EXPECT_FALSE(waitForWord(paneOf(g), QStringLiteral("Zebra")).isNull()) << "the rows after the heavy names are missing";
    QGuiApplication::primaryScreen()
        ->grabWindow(0, g.x(), g.y(), g.width(), g.height())
        .save(testing_support::screenshotPath(QStringLiteral("settings"), QStringLiteral("heavy-character-names")));

    // It still answers once the tab is up.
    const QString next = QStringLiteral("The next copy after the Actions tab opened");
    tool(QStringLiteral("xclip"), {"-selection", "clipboard"}, next.toUtf8());
    EXPECT_TRUE(spinUntil([&] { return readFile(app.historyFile()).contains(next); }, 10000)) << "the next copy was not recorded";
    ASSERT_TRUE(app.terminate());
}

}  // namespace
