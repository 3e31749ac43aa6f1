// A run on the real clipboard of the test display: xclip copies, the executor writes the
// result through the X11 clipboard layer, and xclip reads back what other programs would see.
#include "Actions/ActionExecutor.h"
#include "Actions/ActionRegistry.h"
#include "Actions/ScriptRunner.h"
#include "Clipboard/ClipboardHistoryStore.h"
#include "Platform/Pasteboard.h"
#include "Platform/SystemClock.h"
#include "Platform/UserDefaults.h"
#include "support/FakePasteSynthesizer.h"
#include "support/FixedActionContextSource.h"
#include "support/RecordingExecutorPopup.h"
#include "support/SessionDesktop.h"
#include "support/ScriptedEngine.h"
#include "support/TestPaths.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

bool waitUntil(const std::function<bool()>& condition, int deadlineMs = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > deadlineMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Runs xclip while our event loop keeps serving the clipboard.
QByteArray xclip(const QStringList& args, const QByteArray& input = {}) {
    QProcess process;
    process.start(QStringLiteral("xclip"), QStringList{"-selection", "clipboard"} + args);
    if (!process.waitForStarted(5000)) return {};
    process.write(input);
    process.closeWriteChannel();
    waitUntil([&] { return process.state() == QProcess::NotRunning; });
    return process.readAllStandardOutput();
}

TextAction builtIn(const char* id) {
    for (const TextAction& a : ActionRegistry::defaults())
        if (a.id == QLatin1String(id)) return a;
    return {};
}

class ActionExecutorX11 : public ::testing::Test {
protected:
    void SetUp() override {
    }
    void TearDown() override {
    }

    // Copies with xclip and waits for the clipboard layer to count the change.
    CopyEvent copyWithXclip(const QString& text) {
        const qint64 before = session.pasteboard.changeCount();
        xclip({}, text.toUtf8());
        EXPECT_TRUE(waitUntil([&] { return session.pasteboard.changeCount() != before; }));
        CopyEvent e;
        e.text = text;
        e.changeCount = session.pasteboard.changeCount();
        return e;
    }
    void runToEnd(const TextAction& action, const CopyEvent& event) {
        ActionInvocation inv;
        inv.action = action;
        executor.run(inv, event, popup, false);
        ASSERT_TRUE(waitUntil([&] { return !executor.isRunning(); }));
    }

    QTemporaryDir dir;
    // Real time: the other programs on the display answer at their own pace.
    SystemClock clock;
    UserDefaults defaults;
    HistorySearchCaches searchCaches;
    // The history the executor records its results into.
    std::unique_ptr<ClipboardHistoryStore> store = std::make_unique<ClipboardHistoryStore>(
        ClipboardHistoryStore::Options{.baseURL = dir.path(), .maxItems = 1000}, clock, defaults, searchCaches);
    EngineList engines;
    SessionDesktop session;
    ScriptRunner scriptRunner{testing_support::scriptHelperProgram(), clock};
    FixedActionContextSource contexts;
    FakePasteSynthesizer paste;
    ActionExecutor executor{[this] { return engines; }, session.pasteboard, *store,
                            Destination::Desktop{session.workspace, session.scripts, session.shortcuts, session.network,
                                                 QDir::homePath(), NewFile::hardLink},
                            scriptRunner, clock, defaults, contexts, paste};
    std::shared_ptr<RecordingExecutorPopup> popup = std::make_shared<RecordingExecutorPopup>();
};

TEST_F(ActionExecutorX11, FixResultReachesOtherProgramsWithOurMarkerAndTheHistory) {
    engines = {ScriptedEngine::answering("ollama", {"The cat sat."})};
    const CopyEvent event = copyWithXclip("teh cat sat");
    runToEnd(builtIn("fix"), event);

    EXPECT_EQ(xclip({"-o"}), QByteArray("The cat sat."));
    EXPECT_TRUE(xclip({"-o", "-t", "TARGETS"}).contains("application/x-ai.quillory.generated"));
    store->flush();
    QFile history(QDir(dir.path()).filePath("history.json"));
    ASSERT_TRUE(history.open(QIODevice::ReadOnly));
    const QByteArray json = history.readAll();
    EXPECT_TRUE(json.contains("The cat sat."));
    EXPECT_TRUE(json.contains(builtIn("fix").title.toUtf8()));
}

TEST_F(ActionExecutorX11, PlainTextAndCleanLinkNeedNoEngine) {
    // Rich text from another program: the rewrite leaves only the plain text and our marker.
    const qint64 before = session.pasteboard.changeCount();
    xclip({"-t", "text/html"}, "<b>bold</b> words");
    ASSERT_TRUE(waitUntil([&] { return session.pasteboard.changeCount() != before; }));
    CopyEvent event;
    event.text = "bold words";
    event.changeCount = session.pasteboard.changeCount();
    runToEnd(builtIn("plain-text"), event);
    const QByteArray targets = xclip({"-o", "-t", "TARGETS"});
    EXPECT_FALSE(targets.contains("text/html")) << targets.constData();
    EXPECT_TRUE(targets.contains("application/x-ai.quillory.generated"));
    EXPECT_EQ(xclip({"-o"}), QByteArray("bold words"));

    runToEnd(builtIn("clean-link"), copyWithXclip("https://shop.example/item?id=7&utm_source=news&fbclid=abc"));
    EXPECT_EQ(xclip({"-o"}), QByteArray("https://shop.example/item?id=7"));
    EXPECT_TRUE(xclip({"-o", "-t", "TARGETS"}).contains("application/x-ai.quillory.generated"));
}

}  // namespace
