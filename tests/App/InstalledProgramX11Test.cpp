// Quillory as `cmake --install` lays it out under a prefix of the test's own: the installed
// program records a copy on the test display and runs a script action, and the installed bridge, on a session bus whose
// service folder is the installed one, starts it by D-Bus activation and lists the tools.
#include "ActionRoadFixture.h"
#include "QuilloryMCPBridge/BridgeTestSupport.h"

#include "Base/AtomicFile.h"
#include "Platform/UserDefaults.h"
#include "support/EventLoopUtil.h"
#include "support/InstallPrefix.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <csignal>

using e2e::QuilloryProcess;
using nlohmann::json;
using testing_support::InstallPrefix;
using testing_support::spinUntil;

namespace {

class InstalledProgramX11 : public e2e::ActionRoad {};

// The copy reaches the history, and a saved script action runs in the script helper that the
// program finds in libexec/quillory.
TEST_F(InstalledProgramX11, StartedFromTheInstalledFolderItRecordsACopyAndRunsAScriptAction) {
    const InstallPrefix install;
    ASSERT_TRUE(install.installed()) << install.output().toStdString();
    const QString dataFolder = root.path() + QStringLiteral("/data/Quillory");
    ASSERT_TRUE(QDir().mkpath(dataFolder));
    ASSERT_EQ(AtomicFile::write(dataFolder + QStringLiteral("/custom-actions.json"), R"([
  {
    "id": "0B7E2C4D-5A61-4F38-9D2E-7C1A3B5E9F04",
    "name": "bracket",
    "prompt": "",
    "script": "function transform(input) { return '[' + input + ']'; }"
  }
])"),
              QString());
    QuilloryProcess app(root.path(), settingsWithoutEngine(), {}, install.path("bin/quillory"));
    ASSERT_NO_FATAL_FAILURE(startAndSettle(app));
    const QString text = QStringLiteral("copied while the installed Quillory watches");
    copyWithXclip(text.toUtf8());
    ASSERT_TRUE(waitForPopup(app)) << app.log().toStdString();
    pickRowAfterBuiltIns();  // the one custom action
    ASSERT_TRUE(spinUntil([&] { return clipboardText() == "[" + text + "]"; }, 15000))
        << "clipboard holds: " << clipboardText().toStdString() << "\nlog:\n" << app.log().toStdString();
    ASSERT_TRUE(app.terminate());
    QStringList recorded;
    for (const auto& [clip, source] : historyTexts(app)) recorded << clip;
    EXPECT_TRUE(recorded.contains(text)) << recorded.join('|').toStdString();
    EXPECT_TRUE(recorded.contains("[" + text + "]")) << recorded.join('|').toStdString();
}

// The running copies of the installed program: started by the bus, so not a child of the test.
QList<pid_t> processesOf(const QString& program) {
    QList<pid_t> pids;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        if (number && QFileInfo(QStringLiteral("/proc/%1/exe").arg(entry)).symLinkTarget() == program) pids << pid;
    }
    return pids;
}

TEST_F(InstalledProgramX11, TheInstalledBridgeStartsTheInstalledProgramByDBusActivation) {
    const InstallPrefix install;
    ASSERT_TRUE(install.installed()) << install.output().toStdString();
    const QString home = root.filePath("home"), runtime = root.filePath("runtime");
    QDir().mkpath(home);
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    {
        UserDefaults defaults(home + "/.config/Quillory/defaults.json");
        defaults.set("mcpEnabled", true);
        defaults.set("didShowOnboarding", true);
    }
    // The bus's service folder is the installed one; what the bus starts gets the bus's
    // environment, as on a desktop: this display, and the folders under the test's home.
    const QString address = "unix:path=" + root.filePath("bus");
    ASSERT_EQ(AtomicFile::write(
        root.filePath("bus.conf"),
        QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                       "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                       "<busconfig><type>session</type><listen>%1</listen><servicedir>%2</servicedir>"
                       "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                       "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
            .arg(address, install.path("share/dbus-1/services"))
            .toUtf8()), QString());
    QProcessEnvironment busEnv = QProcessEnvironment::systemEnvironment();
    for (const char* key : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) busEnv.remove(key);
    busEnv.insert("HOME", home);
    busEnv.insert("XDG_RUNTIME_DIR", runtime);
    busEnv.insert("DBUS_SESSION_BUS_ADDRESS", address);
    busEnv.insert("QT_QPA_PLATFORM", "xcb");
    QProcess bus;
    bus.setProcessEnvironment(busEnv);
    bus.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    bus.start("dbus-daemon", {"--config-file=" + root.filePath("bus.conf"), "--nofork", "--print-address=1"});
    ASSERT_TRUE(bus.waitForStarted(5000));
    ASSERT_TRUE(spinUntil([&] { return bus.canReadLine(); }, 10000));

    const QString program = install.path("bin/quillory");
    ASSERT_TRUE(processesOf(program).isEmpty());
    {
        bridge_test::PipedBridge bridge(install.path("bin/quillory-mcp-bridge").toStdString(),
                                        {"HOME=" + home.toStdString(), "PATH=/usr/bin:/bin",
                                         "DBUS_SESSION_BUS_ADDRESS=" + address.toStdString()});
        ASSERT_TRUE(bridge.started());
        ASSERT_TRUE(bridge.write(
            R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"install-test","version":"1"}}})"
            "\n"
            R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})"
            "\n"));
        const std::vector<std::string> lines = bridge.readLines(2);
        ASSERT_EQ(lines.size(), 2u) << bridge.rest();
        const json initialized = json::parse(lines[0], nullptr, false);
        EXPECT_EQ(initialized.value("id", json()), 1) << lines[0];
        EXPECT_TRUE(initialized.contains("result")) << lines[0];
        const json listed = json::parse(lines[1], nullptr, false);
        ASSERT_TRUE(listed.contains("result")) << lines[1];
        const json& tools = listed["result"]["tools"];
        ASSERT_EQ(tools.size(), 10u) << lines[1];
        EXPECT_EQ(tools[0]["name"], "list_clipboard_history");
        bridge.closeInput();
        EXPECT_EQ(bridge.wait(), 0);
    }
    // It was the installed program the bus started.
    const QList<pid_t> started = processesOf(program);
    EXPECT_EQ(started.size(), 1);
    for (const pid_t pid : started) ::kill(pid, SIGTERM);
    EXPECT_TRUE(spinUntil([&] { return processesOf(program).isEmpty(); }, 10000));
    bus.kill();
    bus.waitForFinished(5000);
}

}  // namespace
