// End to end on the test display: "Save as ZIP…" in the running program's General pane, the
// dialog answered as a user would, while copies still bring up the popup.
#include "Settings/SettingsX11.h"

#include "support/FakeFileManager.h"

#include <QDBusConnection>
#include <QFile>
#include <QUrl>

namespace {

using namespace settings_x11;


class SupportSectionX11 : public SettingsWindowX11 {};

TEST_F(SupportSectionX11, SaveAsZipWritesTheArchiveAndShowsItInTheFileManager) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected()) << "no session bus (run under scripts/test-env.sh)";
    FakeFileManager fileManager;
    ASSERT_TRUE(bus.registerObject("/org/freedesktop/FileManager1", &fileManager, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService("org.freedesktop.FileManager1"));

    QuilloryProcess app(root.path(), {{QStringLiteral("didShowOnboarding"), true}});
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.waitForLog(QStringLiteral("Quillory started")));
    ASSERT_TRUE(openMenu(app).isValid()) << "no tray menu";
    chooseSettingsItem();
    QString window;
    ASSERT_TRUE(spinUntil([&] { return !(window = settingsWindow()).isEmpty(); }, 10000)) << "no settings window";
    const QRect g = geometry(window);

    QPoint button;
    spinUntil([&] { return !(button = findWord(QRect(g.x() + 198, g.y(), g.width() - 198, g.height() / 2), "ZIP")).isNull(); },
              8000);
    ASSERT_FALSE(button.isNull()) << "no Save as ZIP button on screen: " << readScreen(g).toStdString();
    tool(QStringLiteral("xdotool"), {"mousemove", QString::number(button.x()), QString::number(button.y())});
    tool(QStringLiteral("xdotool"), {"click", "1"});
    ASSERT_TRUE(app.waitForLog(QStringLiteral("Diagnostics ZIP requested")));
    // The dialog is its own window over the settings window.
    ASSERT_TRUE(spinUntil([&] {
        return !tool(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--name", "^Save Diagnostics$"}).trimmed().isEmpty();
    }, 8000)) << "no save dialog";

    // With the dialog open a copy still brings up the popup.
    ASSERT_TRUE(app.waitUntilWatching());
    tool(QStringLiteral("xclip"), {"-selection", "clipboard"}, "Copied while the save dialog is open");
    const auto popupShows = [&] {
        for (const auto& w : app.visibleWindows(100))
            if (w.id != window && w.geometry.height() > 60 && w.geometry.height() < 400 && w.geometry.width() < 500)
                return true;
        return false;
    };
    EXPECT_TRUE(spinUntil(popupShows, 10000)) << "no popup while the save dialog is open";
    // The popup holds the keys while it shows; it leaves on its own after its stay time.
    spinUntil([&] { return !popupShows(); }, 15000);

    const QString zip = root.path() + QStringLiteral("/saved/diagnostics.zip");
    QDir().mkpath(root.path() + QStringLiteral("/saved"));
    const QString dialog =
        QString::fromUtf8(tool(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--name", "^Save Diagnostics$"})).trimmed();
    tool(QStringLiteral("xdotool"), {"windowactivate", "--sync", dialog.split('\n').value(0)});
    tool(QStringLiteral("xdotool"), {"key", "ctrl+a"});
    tool(QStringLiteral("xdotool"), {"type", "--delay", "20", zip});
    tool(QStringLiteral("xdotool"), {"key", "Return"});
    ASSERT_TRUE(app.waitForLog(QStringLiteral("Diagnostics ZIP saved"))) << app.log().toStdString();
    const QString listing = QString::fromUtf8(tool(QStringLiteral("unzip"), {"-Z1", zip}));
    EXPECT_EQ(listing.split('\n', Qt::SkipEmptyParts),
              (QStringList{"Quillory Diagnostics/", "Quillory Diagnostics/Quillory-diagnostics.txt"}));
    EXPECT_TRUE(spinUntil([&] { return fileManager.shown.contains(QUrl::fromLocalFile(zip).toString()); }, 8000))
        << fileManager.shown.join(',').toStdString();
    ASSERT_TRUE(app.terminate());
    bus.unregisterService("org.freedesktop.FileManager1");
    bus.unregisterObject("/org/freedesktop/FileManager1");
}

}  // namespace

