// End to end on the test display: a shared action opened as a "quillory:" link and as an
// action file, through xdg-open and the desktop file and file type as `make install-desktop`
// installs them, reaches the running program for review; nothing is installed unseen.
#include "App/QuilloryProcess.h"

#include "Actions/ActionShare.h"
#include "support/TestPaths.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using e2e::QuilloryProcess;
using e2e::tool;
using testing_support::spinUntil;

namespace {

const QByteArray kStoredActions = R"([
  {
    "id": "6F1C3A52-8D44-4B7E-9A0B-2E5D7C1F4A90",
    "name": "uppercase",
    "prompt": "",
    "script": "function transform(input) { return input.toUpperCase(); }"
  }
])";

class ActionImportX11 : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(root.isValid()); }

    // The same folders as the program's, so xdg-open finds its desktop file and a second start
    // finds the running one.
    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), root.path() + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), root.path() + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_STATE_HOME"), root.path() + QStringLiteral("/state"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.path() + QStringLiteral("/runtime"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // No desktop environment: xdg-open takes its generic road through the MIME database.
        env.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
        env.remove(QStringLiteral("DESKTOP_SESSION"));
        env.remove(QStringLiteral("BROWSER"));
        return env;
    }

    // Runs a tool in the test's folders; its exit code.
    int run(const QString& program, const QStringList& arguments) const {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(program, arguments);
        if (!p.waitForStarted(5000)) return -1;
        spinUntil([&] { return p.state() == QProcess::NotRunning; }, 20000);
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    // What `make install-desktop` does, into the test's data and config folders.
    void installDesktopFile() {
        const QString source = testing_support::sourceDir();
        const QString data = root.path() + QStringLiteral("/data");
        ASSERT_TRUE(QDir().mkpath(data + QStringLiteral("/applications")));
        ASSERT_TRUE(QDir().mkpath(data + QStringLiteral("/mime/packages")));
        ASSERT_TRUE(QDir().mkpath(root.path() + QStringLiteral("/config")));
        QByteArray desktop = AtomicFile::read(source + QStringLiteral("/data/ai.quillory.Quillory.desktop.in"));
        ASSERT_FALSE(desktop.isEmpty());
        // As the Makefile writes it: quoted only when the path holds a space.
        QByteArray program = QDir::cleanPath(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../Quillory"))).toUtf8();
        if (program.contains(' ')) program = '"' + program + '"';
        desktop.replace("@QUILLORY_EXEC@", program);
        QFile out(data + QStringLiteral("/applications/ai.quillory.Quillory.desktop"));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(desktop);
        out.close();
        ASSERT_TRUE(QFile::copy(source + QStringLiteral("/data/ai.quillory.Quillory-mime.xml"),
                                data + QStringLiteral("/mime/packages/ai.quillory.Quillory.xml")));
        ASSERT_EQ(run(QStringLiteral("update-mime-database"), {data + QStringLiteral("/mime")}), 0);
        ASSERT_EQ(run(QStringLiteral("xdg-mime"), {QStringLiteral("default"), QStringLiteral("ai.quillory.Quillory.desktop"),
                                                   QStringLiteral("x-scheme-handler/quillory"), QStringLiteral("application/x-quilloryaction")}),
                  0);
    }

    static bool settingsWindowShows() {
        return spinUntil([] {
            return !tool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                                    QStringLiteral("^Quillory Settings$")})
                        .trimmed()
                        .isEmpty();
        }, 10000);
    }

    // The stored custom actions the tests start from; `path` is their file.
    void writeStoredActions(QString& path) {
        const QString dataFolder = root.path() + QStringLiteral("/data/Quillory");
        ASSERT_TRUE(QDir().mkpath(dataFolder));
        path = dataFolder + QStringLiteral("/custom-actions.json");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kStoredActions);
    }

    QTemporaryDir root;
};

TEST_F(ActionImportX11, LinkAndFileOpenedByTheDesktopReachTheRunningProgramForReview) {
    ASSERT_NO_FATAL_FAILURE(installDesktopFile());
    QString actionsFile;
    ASSERT_NO_FATAL_FAILURE(writeStoredActions(actionsFile));

    QuilloryProcess app(root.path(), {{QStringLiteral("didShowOnboarding"), true}});
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.waitForLog(QStringLiteral("Quillory started")));

    SharedAction shout;
    shout.name = QStringLiteral("Shout");
    shout.prompt = QStringLiteral("Upper-case it");
    const QString link = QStringLiteral("quillory://import?d=") + *ActionShare::payload(shout);
    ASSERT_EQ(run(QStringLiteral("xdg-open"), {link}), 0);
    ASSERT_TRUE(app.waitForLog(QStringLiteral("Opened quillory:// action link — review Shout"))) << app.log().toStdString();
    EXPECT_TRUE(settingsWindowShows()) << "no settings window";

    const QString filePath = root.path() + QStringLiteral("/Shout.quilloryaction");
    {
        QFile file(filePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(ActionShare::fileData(shout));
    }
    ASSERT_EQ(run(QStringLiteral("xdg-open"), {filePath}), 0);
    ASSERT_TRUE(app.waitForLog(QStringLiteral("Opened action file Shout.quilloryaction — review"))) << app.log().toStdString();
    EXPECT_TRUE(settingsWindowShows());

    // Each second start handed over and exited: one program, started once.
    EXPECT_EQ(app.log().count(QStringLiteral("Quillory started")), 1);
    EXPECT_EQ(AtomicFile::read(actionsFile), kStoredActions) << "an action was installed without review";
    ASSERT_TRUE(app.terminate());
    EXPECT_EQ(AtomicFile::read(actionsFile), kStoredActions);
}

// The share link's web page cannot hand the action to the program here, so the link itself,
// copied from wherever it was posted, offers the install in the popup as a share text does;
// the offer leads to the review, and nothing is installed unseen.
TEST_F(ActionImportX11, ACopiedShareLinkIsOfferedForInstallAndOpensTheReview) {
    QString actionsFile;
    ASSERT_NO_FATAL_FAILURE(writeStoredActions(actionsFile));
    tool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("500"), QStringLiteral("300")});
    QuilloryProcess app(root.path(), {{QStringLiteral("didShowOnboarding"), true}});
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.waitForLog(QStringLiteral("Quillory started")));
    ASSERT_TRUE(app.waitUntilWatching());

    SharedAction shout;
    shout.name = QStringLiteral("Shout");
    shout.prompt = QStringLiteral("Upper-case it");
    const QString link = *ActionShare::shareLink(shout, QStringLiteral("https://quillory.ai"));
    tool(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard")}, link.toUtf8());
    ASSERT_TRUE(app.waitForLog(QStringLiteral("Shared action on clipboard — offering install of"))) << app.log().toStdString();
    std::vector<QuilloryProcess::Window> windows;
    ASSERT_TRUE(spinUntil([&] { return !(windows = app.visibleWindows()).empty(); }, 10000)) << "no popup";
    const QRect popup = windows.front().geometry;
    // The offer's one row: "Review & Install “Shout”".
    const QList<QPoint> rows = e2e::popupRowPoints(popup);
    ASSERT_FALSE(rows.isEmpty()) << "the offer shows no row";
    const QPoint target = popup.topLeft() + rows.last();
    tool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(target.x()), QString::number(target.y())});
    tool(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_TRUE(app.waitForLog(QStringLiteral("Install accepted for shared action"))) << app.log().toStdString();
    EXPECT_TRUE(settingsWindowShows()) << "no review";

    // The link was offered, not recorded, and nothing was installed before the review.
    ASSERT_TRUE(app.terminate());
    EXPECT_FALSE(QString::fromUtf8(AtomicFile::read(app.historyFile())).contains(QStringLiteral("/a/#")));
    EXPECT_EQ(AtomicFile::read(actionsFile), kStoredActions);
}

}  // namespace
