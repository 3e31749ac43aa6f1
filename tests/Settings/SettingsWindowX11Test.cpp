// End to end on the test display: the real program's settings window, opened and closed from the
// tray menu with the mouse and keys as a user does, read back by looking at the screen.
#include "Settings/SettingsX11.h"

#include "Actions/ActionShare.h"
#include "Base/AtomicFile.h"
#include "support/TestPaths.h"

#include <QFile>

namespace {

using namespace settings_x11;

TEST_F(SettingsWindowX11, TheTrayMenuOpensAndClosesTheWindowWhichKeepsItsTab) {
    QuilloryProcess app(root.path(), {{QStringLiteral("didShowOnboarding"), true}});
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.waitForLog(QStringLiteral("Quillory started")));

    const QRect menu = openMenu(app);
    ASSERT_TRUE(menu.isValid()) << "no tray menu";
    EXPECT_TRUE(readScreen(menu).contains(QStringLiteral("Settings"))) << readScreen(menu).toStdString();
    chooseSettingsItem();
    QString window;
    ASSERT_TRUE(spinUntil([&] { return !(window = settingsWindow()).isEmpty(); }, 10000)) << "no settings window";
    EXPECT_EQ(geometry(window).size(), QSize(772, 700));
    // The class docks match against the desktop file's StartupWMClass, as `make install-desktop`
    // and the installed layout both write it from the one template.
    EXPECT_TRUE(tool(QStringLiteral("xprop"), {"-id", window, "WM_CLASS"}).contains("\"Quillory\""));
    EXPECT_TRUE(AtomicFile::read(testing_support::sourceDir() + QStringLiteral("/data/ai.quillory.Quillory.desktop.in"))
                    .split('\n')
                    .contains("StartupWMClass=Quillory"));
    EXPECT_TRUE(settingsTitleReads(window, QStringLiteral("General")));

    // Pick "Clipboard History" in the sidebar: click the "Engine" row, found by its indigo tile, then
    // four rows down.
    const QRect g = geometry(window);
    const QRect sidebar(g.x(), g.y() - 30, 198, 200);
    const QPoint engine = waitForColour(sidebar, QColor(0x58, 0x56, 0xD6));
    ASSERT_FALSE(engine.isNull()) << "no Engine tile; the sidebar reads: " << readScreen(sidebar).toStdString();
    tool(QStringLiteral("xdotool"), {"mousemove", QString::number(engine.x()), QString::number(engine.y())});
    tool(QStringLiteral("xdotool"), {"click", "1"});
    EXPECT_TRUE(settingsTitleReads(window, QStringLiteral("Engine")));
    for (int i = 0; i < 4; ++i) tool(QStringLiteral("xdotool"), {"key", "Down"});
    EXPECT_TRUE(settingsTitleReads(window, QStringLiteral("Clipboard History")));

    // With the window open a copy still brings up the popup.
    ASSERT_TRUE(app.waitUntilWatching());
    tool(QStringLiteral("xclip"), {"-selection", "clipboard"}, "Copied while the settings are open");
    EXPECT_TRUE(spinUntil([&] {
        for (const auto& w : app.visibleWindows(100))
            if (w.id != window && w.geometry.height() < 600 && w.geometry.height() > 60) return true;
        return false;
    }, 10000)) << "no popup while the settings window is open";
    tool(QStringLiteral("xdotool"), {"key", "Escape"});

    // The menu now offers to close the settings, and does.
    const QRect second = openMenu(app);
    ASSERT_TRUE(second.isValid());
    const QString items = readScreen(second);
    EXPECT_TRUE(items.contains(QStringLiteral("Close Settings"))) << items.toStdString();
    chooseSettingsItem();
    EXPECT_TRUE(spinUntil([] { return settingsWindow().isEmpty(); }, 8000)) << "the window stayed";
    // The menu that closed them is gone before the icon is clicked again (a click on a menu
    // still closing only ends it).
    EXPECT_TRUE(spinUntil([&] {
        for (const auto& w : app.visibleWindows(100))
            if (w.geometry == second) return false;
        return true;
    }, 8000)) << "the menu stayed";

    // Opened again: the same tab.
    ASSERT_TRUE(openMenu(app).isValid());
    chooseSettingsItem();
    ASSERT_TRUE(spinUntil([&] { return !(window = settingsWindow()).isEmpty(); }, 10000));
    EXPECT_TRUE(settingsTitleReads(window, QStringLiteral("Clipboard History")));
    ASSERT_TRUE(app.terminate());
}

TEST_F(SettingsWindowX11, ASecondStartWithAnActionFileShowsTheActionsTab) {
    QuilloryProcess app(root.path(), {{QStringLiteral("didShowOnboarding"), true}});
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.waitForLog(QStringLiteral("Quillory started")));

    SharedAction shout;
    shout.name = QStringLiteral("Shout");
    shout.prompt = QStringLiteral("Upper-case it");
    const QString filePath = root.path() + QStringLiteral("/Shout.quilloryaction");
    {
        QFile file(filePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(ActionShare::fileData(shout));
    }
    QProcess second;
    second.setProcessEnvironment(QuilloryProcess::environment(root.path()));
    second.start(QuilloryProcess::program(), {filePath});
    ASSERT_TRUE(second.waitForStarted(5000));
    ASSERT_TRUE(spinUntil([&] { return second.state() == QProcess::NotRunning; }, 15000));
    ASSERT_TRUE(app.waitForLog(QStringLiteral("Opened action file Shout.quilloryaction — review")));
    QString window;
    ASSERT_TRUE(spinUntil([&] { return !(window = settingsWindow()).isEmpty(); }, 10000)) << "no settings window";
    EXPECT_TRUE(settingsTitleReads(window, QStringLiteral("Actions")));
    ASSERT_TRUE(app.terminate());
}

}  // namespace
