// End to end on the test display: the real program with each trigger setting, a key-logging
// window of another process as the program the user types into, and xdotool and xclip as the
// user's hands. Every key Quillory lets through must reach that window whole and once, and
// the popup's own keys must work whatever the triggers.
#include "App/QuilloryProcess.h"
#include "App/TypoFixServer.h"

#include "support/FakeOllamaServer.h"
#include "support/KeyLogger.h"
#include "support/ScreenshotPath.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using e2e::QuilloryProcess;
using e2e::clipboardText;
using e2e::tool;
using testing_support::spinUntil;

namespace {

const QByteArray kCopied = e2e::kTypoCopy;
const QByteArray kFixed = e2e::kTypoFixed;
const QString kLoggerId = QStringLiteral("quillory-key-logger");

void keys(const QStringList& names) { tool(QStringLiteral("xdotool"), QStringList{"key", "--delay", "30"} + names); }
// Runs xdotool with these commands.
void xdotool(const QStringList& commands) { tool(QStringLiteral("xdotool"), commands); }

// The fixture's parts are public: the rows of the table reach for them.
class KeyPassThroughBase : public ::testing::Test {
public:
    void SetUp() override {
        e2e::serveTypoFix(server);
        // The key logger stands for an installed program, so it can be excluded.
        const QString applications = root.path() + QStringLiteral("/data/applications");
        QDir().mkpath(applications);
        QFile desktop(applications + QLatin1Char('/') + kLoggerId + QStringLiteral(".desktop"));
        ASSERT_TRUE(desktop.open(QIODevice::WriteOnly));
        desktop.write("[Desktop Entry]\nType=Application\nName=Key Logger\nExec=key-logger\n"
                      "StartupWMClass=QuilloryKeyLogger\n");
        desktop.close();
        ASSERT_TRUE(logger.waitUntilReady()) << "the key logger has no focus";
        // The popup shows at the pointer, away from the logger.
        tool(QStringLiteral("xdotool"), {"mousemove", "800", "500"});
    }

    QVariantMap settings(const QVariantMap& triggers) const {
        QVariantMap s{{QStringLiteral("ollamaHost"), server.baseAddress()},
                      {QStringLiteral("ollamaModel"), QStringLiteral("m")},
                      {QStringLiteral("preferredEngine"), QStringLiteral("ollama")},
                      {QStringLiteral("didShowOnboarding"), true}};
        for (auto it = triggers.begin(); it != triggers.end(); ++it) s.insert(it.key(), it.value());
        return s;
    }

    // The real program with these settings, its key tap running and its watcher started.
    std::unique_ptr<QuilloryProcess> start(const QVariantMap& triggers) {
        auto app = std::make_unique<QuilloryProcess>(root.path(), settings(triggers));
        EXPECT_TRUE(app->started());
        EXPECT_TRUE(app->waitForLog(QStringLiteral("Quillory started")));
        EXPECT_TRUE(app->waitForLog(QStringLiteral("Paste interception active")));
        EXPECT_TRUE(app->waitUntilWatching());
        return app;
    }

    static bool popupShows(QuilloryProcess& app) { return !app.visibleWindows().empty(); }
    static QRect waitForPopup(QuilloryProcess& app) {
        std::vector<QuilloryProcess::Window> windows;
        spinUntil([&] { return !(windows = app.visibleWindows()).empty(); }, 10000);
        return windows.empty() ? QRect() : windows.front().geometry;
    }
    // Copies as another program would (xclip), while the logger keeps the focus.
    static void copy(const QByteArray& text) { tool(QStringLiteral("xclip"), {"-selection", "clipboard"}, text); }

    // The keys the logger saw after the mark, in order, once it saw `count` of them; and then
    // that the server has no key down.
    void expectKeys(const QStringList& expected) {
        EXPECT_TRUE(logger.waitForKeys(expected.size())) << logger.keys().join('|').toStdString();
        // A key more than expected would show as a longer list: the plain key after it lands last.
        keys({QStringLiteral("x")});
        ASSERT_TRUE(logger.waitForLine(QStringLiteral("release x")));
        EXPECT_EQ(logger.keys(), expected + QStringList({"press x", "release x"}));
        EXPECT_EQ(logger.heldKeys(), QStringList{});
    }

    QTemporaryDir root;
    FakeOllamaServer server;
    KeyLogger logger{QStringLiteral("QuilloryKeyLogger"), QStringLiteral("logger selection")};
};

// One row: the triggers, how the popup is brought to the state it must be in (nothing for
// none), the xdotool commands that type the keys, and what the logger must see of them.
struct Row {
    const char* name;
    QVariantMap triggers;
    std::function<void(KeyPassThroughBase&, QuilloryProcess&)> prepare;
    QStringList typed;
    QStringList expected;
    bool popupStays = false;  // the popup still shows afterwards: the keys were not its own
};

// A row's name stands for it in the test's output.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class KeyPassThrough : public KeyPassThroughBase {};
class KeyPassThroughRows : public KeyPassThroughBase, public ::testing::WithParamInterface<Row> {};

// The popup shows the action list for a copy of another program's.
void actionsPopup(KeyPassThroughBase& t, QuilloryProcess& app) {
    t.copy(kCopied);
    ASSERT_TRUE(t.waitForPopup(app).isValid()) << "no popup";
}

// Runs Fix from the action list with the popup's own keys (Down, Down, Return) and waits for
// the run to reach `logLine`.
void runFixUntil(KeyPassThroughBase& t, QuilloryProcess& app, const QString& logLine) {
    actionsPopup(t, app);
    keys({"Down", "Down", "Return"});
    ASSERT_TRUE(app.waitForLog(logLine)) << app.log().toStdString();
}

const QStringList kReturnDown{"press Return", "release Return", "press Down", "release Down"};

std::vector<Row> rows() {
    return {
        {"CopyTriggerOptC",
         {{"actionsCopyShortcut", "opt-c"}},
         nullptr,
         handTypedChord("alt+c"),
         {"press Alt_L", "release Alt_L alt", "press Control_L", "press c ctrl", "release c ctrl",
          "release Control_L ctrl"}},
        {"CopyTriggerCtrlCIsSuperC",
         {{"actionsCopyShortcut", "ctrl-c"}},
         nullptr,
         handTypedChord("super+c"),
         {"press Super_L", "release Super_L super", "press Control_L", "press c ctrl", "release c ctrl",
          "release Control_L ctrl"}},
        {"PasteShortcutInAnExcludedApp",
         {{"historyPasteShortcut", "cmd-v"}, {"actionsCopyShortcut", "off"}, {"excludedApps", QStringList{kLoggerId}}},
         [](KeyPassThroughBase& t, QuilloryProcess& app) {
             const int before = app.log().count(QStringLiteral("Copy event:"));
             t.copy("to paste");
             ASSERT_TRUE(app.waitForLog(QStringLiteral("Copy event:"), before + 1));
         },
         handTypedChord("ctrl+v"),
         {"press Control_L", "press v ctrl", "release v ctrl", "release Control_L ctrl"}},
        {"ReturnDownWhileTooLong",
         {},
         [](KeyPassThroughBase& t, QuilloryProcess& app) {
             t.copy(QByteArray(9000, 'a'));
             ASSERT_TRUE(t.waitForPopup(app).isValid());
         },
         {"key", "--delay", "30", "Return", "Down"},
         kReturnDown,
         true},
        {"ReturnDownWhileRunning",
         {},
         [](KeyPassThroughBase& t, QuilloryProcess& app) {
             t.server.chat.ending = FakeOllamaServer::Ending::stall;
             t.server.chat.lines = {{FakeOllamaServer::contentLine(QStringLiteral("The")), 0}};
             runFixUntil(t, app, QStringLiteral("Running Fix via"));
             ASSERT_TRUE(spinUntil([&] { return t.server.chatLinesWritten() >= 1; }, 10000));
         },
         {"key", "--delay", "30", "Return", "Down"},
         kReturnDown,
         true},
        {"ReturnDownOnTheResult",
         {},
         [](KeyPassThroughBase& t, QuilloryProcess& app) { runFixUntil(t, app, QStringLiteral("Completed Fix via")); },
         {"key", "--delay", "30", "Return", "Down"},
         kReturnDown},
        {"ReturnDownOnAFailure",
         {},
         [](KeyPassThroughBase& t, QuilloryProcess& app) {
             t.server.chat.status = 500;
             runFixUntil(t, app, QStringLiteral("failed:"));
         },
         {"key", "--delay", "30", "Return", "Down"},
         kReturnDown,
         true},
        {"ReturnDownOnImageActions",
         {},
         [](KeyPassThroughBase& t, QuilloryProcess& app) {
             QImage image(120, 80, QImage::Format_RGB32);
             image.fill(Qt::darkCyan);
             QByteArray png;
             QBuffer buffer(&png);
             buffer.open(QIODevice::WriteOnly);
             image.save(&buffer, "PNG");
             tool(QStringLiteral("xclip"), {"-selection", "clipboard", "-t", "image/png"}, png);
             ASSERT_TRUE(t.waitForPopup(app).isValid());
         },
         {"key", "--delay", "30", "Return", "Down"},
         kReturnDown,
         true},
        {"ReturnWithNothingSelected",
         {},
         [](KeyPassThroughBase& t, QuilloryProcess& app) { actionsPopup(t, app); },
         {"key", "Return"},
         {"press Return", "release Return"},
         true},
        {"PickTypedWithoutAPopup",
         {{"pickTextTriggerEnabled", true}},
         nullptr,
         {"key", "--delay", "30", "slash", "p", "i", "c", "k"},
         {"press slash", "release slash", "press p", "release p", "press i", "release i", "press c", "release c",
          "press k", "release k"}},
    };
}

TEST_P(KeyPassThroughRows, ReachTheFocusedProgramWhole) {
    const Row& row = GetParam();
    auto app = start(row.triggers);
    if (row.prepare) row.prepare(*this, *app);
    if (HasFatalFailure()) return;
    logger.mark();
    xdotool(row.typed);
    if (row.popupStays) EXPECT_TRUE(popupShows(*app)) << "the popup took the keys and closed";
    const QString picker = QString::fromLatin1(row.name);
    if (picker == QLatin1String("PickTypedWithoutAPopup")) {
        // The trigger worked too: the picker opens, and takes the focus, so no key follows.
        EXPECT_TRUE(logger.waitForKeys(row.expected.size()));
        EXPECT_TRUE(waitForPopup(*app).isValid()) << "the typed trigger opened no picker";
        EXPECT_EQ(logger.keys(), row.expected);
        EXPECT_EQ(logger.heldKeys(), QStringList{});
        return;
    }
    expectKeys(row.expected);
    if (picker.startsWith(QLatin1String("CopyTrigger"))) {
        EXPECT_TRUE(logger.lines().contains(QStringLiteral("copied")));
        EXPECT_TRUE(spinUntil([] { return clipboardText() == QStringLiteral("logger selection"); }, 10000))
            << clipboardText().toStdString();
        // Quillory took it as a copy of its trigger: the popup shows for it.
        EXPECT_TRUE(waitForPopup(*app).isValid());
    }
    if (picker == QLatin1String("PasteShortcutInAnExcludedApp"))
        EXPECT_EQ(logger.waitForLineStarting(QStringLiteral("pasted:")), QStringLiteral("pasted:to paste"));
}

INSTANTIATE_TEST_SUITE_P(Cases, KeyPassThroughRows, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// With the stored defaults ("cmd-c", paste shortcut off, no "/pick") the popup's keys work.
TEST_F(KeyPassThrough, EscapeClosesThePopupWithDefaultTriggers) {
    auto app = start({});
    copy(kCopied);
    ASSERT_TRUE(waitForPopup(*app).isValid()) << "no popup";
    logger.mark();
    keys({"Escape"});
    EXPECT_TRUE(spinUntil([&] { return !popupShows(*app); }, 10000)) << "the popup still shows";
    expectKeys({});  // the Escape was the popup's
}

TEST_F(KeyPassThrough, DownDownReturnRunsFixWithDefaultTriggers) {
    auto app = start({});
    copy(kCopied);
    ASSERT_TRUE(waitForPopup(*app).isValid()) << "no popup";
    logger.mark();
    keys({"Down", "Down", "Return"});  // the second row is Fix
    EXPECT_TRUE(spinUntil([] { return clipboardText() == QString::fromUtf8(kFixed); }, 15000))
        << "clipboard holds: " << clipboardText().toStdString();
    EXPECT_EQ(server.count("/api/chat"), 1);
    expectKeys({});  // none of them reached the program
}

TEST_F(KeyPassThrough, CtrlPOpensThePromptFieldWithDefaultTriggers) {
    auto app = start({});
    copy(kCopied);
    const QRect popup = waitForPopup(*app);
    ASSERT_TRUE(popup.isValid()) << "no popup";
    const QImage before = QGuiApplication::primaryScreen()->grabWindow(0, popup.x(), popup.y(), popup.width(), popup.height()).toImage();
    logger.mark();
    xdotool(handTypedChord("ctrl+p"));
    // The field takes the keyboard: the popup (which may be shown afresh to take it) becomes
    // the active window.
    EXPECT_TRUE(spinUntil([&] {
        const QString active = QString::fromUtf8(tool(QStringLiteral("xdotool"), {"getactivewindow"}).trimmed());
        for (const auto& w : app->visibleWindows())
            if (w.id == active) return true;
        return false;
    }, 10000)) << "the prompt field has no focus";
    QRect now;
    ASSERT_TRUE(spinUntil([&] {
        now = waitForPopup(*app);
        return e2e::waitUntilStill(now, 3000) &&
               QGuiApplication::primaryScreen()->grabWindow(0, now.x(), now.y(), now.width(), now.height()).toImage() != before;
    }, 10000)) << "the popup did not change";
    QGuiApplication::primaryScreen()
        ->grabWindow(0, now.x(), now.y(), now.width(), now.height())
        .save(testing_support::screenshotPath(QStringLiteral("keys"), QStringLiteral("prompt-field")));
    // What is typed goes into the field, and Return runs it on the copy.
    tool(QStringLiteral("xdotool"), {"type", "--delay", "20", "fix it"});
    keys({"Return"});
    EXPECT_TRUE(spinUntil([] { return clipboardText() == QString::fromUtf8(kFixed); }, 15000))
        << "clipboard holds: " << clipboardText().toStdString();
    const QString request = QString::fromUtf8(server.requests().empty() ? QByteArray() : server.requests().back().body);
    EXPECT_TRUE(request.contains(QStringLiteral("fix it"))) << request.toStdString();
    // The Ctrl reached the program, the P did not. The Ctrl's release reaches it too unless
    // the field took the focus first (a program forgets what is down when it loses the focus);
    // nothing stays down.
    const QStringList got = logger.keys();
    const QStringList lines = logger.lines();
    const bool focusWentFirst = got == QStringList{"press Control_L"} &&
                                lines.lastIndexOf(QStringLiteral("focus out")) > lines.lastIndexOf(got.constFirst());
    EXPECT_TRUE(got == QStringList({"press Control_L", "release Control_L ctrl"}) || focusWentFirst)
        << lines.join('|').toStdString();
    EXPECT_EQ(logger.heldKeys(), QStringList{});
}

}  // namespace
