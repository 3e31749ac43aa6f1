// Delivery on a real desktop session: the real workspace, folders, thread pool and network,
// with the home folder pointed at a temporary one.
#include "Actions/Destination.h"
#include "Platform/LinuxAppleScriptRunner.h"
#include "Platform/LinuxShortcutRunner.h"

#include "support/LocalHttpsServer.h"
#include "support/ManualClock.h"
#include "support/SessionDesktop.h"
#include "support/EventLoopUtil.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

class DesktopDeliveryX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        m_savedHome = qgetenv("HOME");
        qputenv("HOME", home.path().toUtf8());
    }
    void TearDown() override { qputenv("HOME", m_savedHome); }

    std::optional<QString> deliver(const QString& destination, const QString& text,
                                   std::optional<Destination::FileNaming> naming = std::nullopt) {
        return testing_support::waitFor(Destination::parse(destination)->deliver(Destination::Desktop{session.workspace, session.scripts, session.shortcuts, session.network, QDir::homePath(), NewFile::hardLink}, text, naming));
    }
    SessionDesktop session;
    QByteArray read(const QString& relative) const {
        QFile f(QDir(home.path()).filePath(relative));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir home;

private:
    QByteArray m_savedHome;
};

}  // namespace

TEST_F(DesktopDeliveryX11Test, FolderDestinationWritesANewFileInTheHomeFolder) {
    const Destination::FileNaming naming{QStringLiteral("Clip"), QStringLiteral("md"), true};
    EXPECT_EQ(deliver(QStringLiteral("file:~/QuilloryTest"), QStringLiteral("# Minutes\nAll agreed."), naming), std::nullopt);
    EXPECT_EQ(deliver(QStringLiteral("file:~/QuilloryTest"), QStringLiteral("# Minutes\nAgain."), naming), std::nullopt);
    EXPECT_EQ(read(QStringLiteral("QuilloryTest/Minutes.md")), "# Minutes\nAll agreed.");
    EXPECT_EQ(read(QStringLiteral("QuilloryTest/Minutes 2.md")), "# Minutes\nAgain.");
}

TEST_F(DesktopDeliveryX11Test, AppendDestinationAppendsTwice) {
    EXPECT_EQ(deliver(QStringLiteral("file-append:~/notes.md"), QStringLiteral("first result\n")), std::nullopt);
    EXPECT_EQ(deliver(QStringLiteral("file-append:~/notes.md"), QStringLiteral("  second result")), std::nullopt);
    EXPECT_EQ(read(QStringLiteral("notes.md")), "first result\n\nsecond result\n");
}

TEST_F(DesktopDeliveryX11Test, WebhookDestinationPostsToTheLocalServer) {
    LocalHttpsServer server;
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    ManualClock clock;
    Destination::Environment env;
    env.clock = &clock;
    env.tls = server.clientConfiguration();
    const auto destination = Destination::parse(QStringLiteral("webhook:discord:") + server.url());
    ASSERT_TRUE(destination);
    EXPECT_EQ(destination->displayName(session.workspace), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(testing_support::waitFor(destination->deliver(Destination::Desktop{session.workspace, session.scripts, session.shortcuts, session.network}, QStringLiteral("posted"), std::nullopt, env)), std::nullopt);
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_EQ(nlohmann::json::parse(server.requests[0].body.toStdString()), nlohmann::json({{"content", "posted"}}));
}

TEST_F(DesktopDeliveryX11Test, MacOnlyDestinationsSayWhatToDoInstead) {
    for (const char* destination : {"notes", "textedit", "reminders"})
        EXPECT_EQ(deliver(QString::fromLatin1(destination), QStringLiteral("x")), LinuxAppleScriptRunner::unavailableSentence());
    EXPECT_EQ(deliver(QStringLiteral("shortcut:Daily Log"), QStringLiteral("x")), LinuxShortcutRunner::unavailableSentence());
    EXPECT_EQ(deliver(QStringLiteral("app:org.example.NotInstalled"), QStringLiteral("x")),
              QStringLiteral("that app doesn't seem to be installed anymore"));
}

// Music and Maps go to the services' web searches through the desktop's own road to the browser
// (xdg-open, found on PATH); a stand-in xdg-open records the address it is handed.
TEST_F(DesktopDeliveryX11Test, MusicAndMapsOpenTheirWebSearchesInTheBrowser) {
    const QString bin = QDir(home.path()).filePath(QStringLiteral("bin"));
    ASSERT_TRUE(QDir().mkpath(bin));
    const QString record = QDir(home.path()).filePath(QStringLiteral("opened.txt"));
    QFile script(QDir(bin).filePath(QStringLiteral("xdg-open")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$QUILLORY_TEST_OPENED\"\n");
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray savedPath = qgetenv("PATH");
    qputenv("PATH", bin.toUtf8() + ':' + savedPath);
    qputenv("QUILLORY_TEST_OPENED", record.toUtf8());

    auto opened = [&] {
        QFile f(record);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                           : QStringList();
    };
    EXPECT_EQ(deliver(QStringLiteral("music"), QStringLiteral(" Blue Train ")), std::nullopt);
    EXPECT_TRUE(testing_support::spinUntil([&] { return opened().size() == 1; }, 10000));
    EXPECT_EQ(deliver(QStringLiteral("maps"), QStringLiteral("Café 1 & 2")), std::nullopt);
    EXPECT_TRUE(testing_support::spinUntil([&] { return opened().size() == 2; }, 10000));
    qputenv("PATH", savedPath);
    qunsetenv("QUILLORY_TEST_OPENED");
    EXPECT_EQ(opened(), (QStringList{QStringLiteral("https://music.apple.com/search?term=Blue%20Train"),
                                     QStringLiteral("https://maps.apple.com/?q=Caf%C3%A9%201%20%26%202")}));
}
