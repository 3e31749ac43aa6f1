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
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <signal.h>

#include "support/DeviceKeyboard.h"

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
    // Types the keys instead of `typed`, where they must wait on what the program did.
    std::function<void(KeyPassThroughBase&)> hands = nullptr;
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

// The trigger tapped while its modifier is held, and the modifier let go only once the copy
// has reached the program: the modifier is down again for the program in between.
std::function<void(KeyPassThroughBase&)> heldWhileCopying(const QString& modifier) {
    return [modifier](KeyPassThroughBase& t) {
        xdotool({"keydown", modifier, "keydown", "c", "keyup", "c"});
        ASSERT_TRUE(t.logger.waitForLine(QStringLiteral("release Control_L ctrl"))) << t.logger.keys().join('|').toStdString();
        xdotool({"keyup", modifier});
    };
}

std::vector<Row> rows() {
    return {
        {"CopyTriggerOptC",
         {{"actionsCopyShortcut", "opt-c"}},
         nullptr,
         {},
         {"press Alt_L", "release Alt_L alt", "press Control_L", "press c ctrl", "release c ctrl",
          "release Control_L ctrl", "press Alt_L", "release Alt_L alt"},
         false,
         heldWhileCopying("Alt_L")},
        {"CopyTriggerCtrlCIsSuperC",
         {{"actionsCopyShortcut", "ctrl-c"}},
         nullptr,
         {},
         {"press Super_L", "release Super_L super", "press Control_L", "press c ctrl", "release c ctrl",
          "release Control_L ctrl", "press Super_L", "release Super_L super"},
         false,
         heldWhileCopying("Super_L")},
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
    const int dismissals = app->log().count(QStringLiteral("Popup dismissed"));
    if (row.hands) row.hands(*this);
    else xdotool(row.typed);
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
    if (row.popupStays) {
        // A dismissed popup fades out and still shows a while: its dismissal is in the log.
        EXPECT_EQ(app->log().count(QStringLiteral("Popup dismissed")), dismissals) << "the popup took the keys and closed";
        EXPECT_TRUE(popupShows(*app)) << "the popup took the keys and closed";
    }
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

// The user's hands: keys posted through XTEST, as xdotool posts them, or typed on the display's
// own keyboard device, as a real keyboard's are (held there, apart from the posted keys).
enum class Hand { xtest, keyboard };
void PrintTo(Hand hand, std::ostream* os) { *os << (hand == Hand::xtest ? "XTEST" : "keyboard"); }

class KeyPassThroughHands : public KeyPassThroughBase, public ::testing::WithParamInterface<Hand> {
public:
    void down(const QString& key) {
        if (GetParam() == Hand::xtest) xdotool({"keydown", key});
        else device.down(key);
    }
    void up(const QString& key) {
        if (GetParam() == Hand::xtest) xdotool({"keyup", key});
        else device.up(key);
    }
    void tap(const QString& key) {
        down(key);
        up(key);
    }
    // Nothing is left held, once every release has had its effect.
    void expectNothingHeld() {
        QStringList held;
        EXPECT_TRUE(spinUntil([&] { return (held = DeviceKeyboard::heldAnywhere()).isEmpty(); }, 10000)) << held.join('|').toStdString();
    }
    // The trigger's chord with the modifier held over it, let go once the copy has come (a
    // line the logger prints, or the clipboard's text).
    void copyWith(const QString& modifier, const std::function<bool()>& copied) {
        down(modifier);
        tap(QStringLiteral("c"));
        EXPECT_TRUE(spinUntil(copied, 10000)) << "no copy; logger: " << logger.lines().join('|').toStdString();
        up(modifier);
    }

    DeviceKeyboard device;
};

// xterm running a shell command, in front with the keyboard focus.
class Xterm {
public:
    explicit Xterm(const QString& command) {
        m_process.start(QStringLiteral("xterm"), {"-geometry", "60x8+60+60", "-e", "sh", "-c", command});
        m_process.waitForStarted(10000);
        spinUntil([&] {
            m_window = QString::fromUtf8(tool(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--class", "XTerm"}))
                           .section(QLatin1Char('\n'), 0, 0).trimmed();
            return !m_window.isEmpty() && e2e::framed(m_window);
        }, 15000);
        if (!m_window.isEmpty()) tool(QStringLiteral("xdotool"), {"windowactivate", "--sync", m_window});
    }
    ~Xterm() {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    bool isUp() const { return !m_window.isEmpty(); }
    // Selects the word at the start of its first line, as a double click does: it owns PRIMARY.
    bool selectFirstWord(const QString& word) {
        tool(QStringLiteral("xdotool"), {"mousemove", "--window", m_window, "10", "8", "click", "--repeat", "2", "1"});
        return spinUntil([&] {
            return QString::fromUtf8(tool(QStringLiteral("xclip"), {"-o", "-selection", "primary"})) == word;
        }, 10000);
    }

private:
    QProcess m_process;
    QString m_window;
};

bool processAlive(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return false;
    return !stat.readAll().contains(") Z ");  // not a zombie either
}

// Alt held across C, C and F: two copies, then Alt+F reaches the program with its Alt.
TEST_P(KeyPassThroughHands, AHeldModifierStaysHeldAcrossTwoCopies) {
    auto app = start({{"actionsCopyShortcut", "opt-c"}});
    logger.mark();
    down(QStringLiteral("Alt_L"));
    for (int copies = 1; copies <= 2; ++copies) {
        tap(QStringLiteral("c"));
        EXPECT_TRUE(spinUntil([&] { return logger.lines().count(QStringLiteral("copied")) == copies; }, 10000))
            << logger.keys().join('|').toStdString();
        // Let go for the copy and down again for the program, before the hand goes on.
        EXPECT_TRUE(spinUntil([&] { return logger.keys().count(QStringLiteral("press Alt_L")) == copies + 1; }, 10000))
            << logger.keys().join('|').toStdString();
    }
    tap(QStringLiteral("f"));
    EXPECT_TRUE(logger.waitForLine(QStringLiteral("press f alt"))) << logger.keys().join('|').toStdString();
    up(QStringLiteral("Alt_L"));
    EXPECT_TRUE(logger.waitForLine(QStringLiteral("release f alt")));
    EXPECT_FALSE(logger.keys().contains(QStringLiteral("press c"))) << logger.keys().join('|').toStdString();
    EXPECT_FALSE(logger.keys().contains(QStringLiteral("press f")));
    EXPECT_TRUE(waitForPopup(*app).isValid());
    expectNothingHeld();
}

// Alt+Tab right after Alt+C is the window manager's (openbox cycles windows on it), never a
// plain Tab in the program.
TEST_P(KeyPassThroughHands, AltTabRightAfterAltCIsTheWindowManagers) {
    auto app = start({{"actionsCopyShortcut", "opt-c"}});
    logger.mark();
    down(QStringLiteral("Alt_L"));
    tap(QStringLiteral("c"));
    EXPECT_TRUE(logger.waitForLine(QStringLiteral("copied")));
    EXPECT_TRUE(spinUntil([&] { return logger.keys().count(QStringLiteral("press Alt_L")) == 2; }, 10000))
        << "Alt is not down again: " << logger.keys().join('|').toStdString();
    tap(QStringLiteral("Tab"));
    up(QStringLiteral("Alt_L"));
    // The window manager holds the keyboard while it cycles, so no key typed after it is
    // sure to reach the logger. Once nothing is down the Tab has had its turn; the logger's
    // second answer to "held" comes after any event that reached it before the first.
    expectNothingHeld();
    logger.heldKeys();
    logger.heldKeys();
    EXPECT_FALSE(logger.keys().contains(QStringLiteral("press Tab"))) << logger.keys().join('|').toStdString();
}

// In a terminal whose copy is Ctrl+Shift+C (a stand-in of kitty's class that logs its keys),
// the copy trigger posts that copy, never a Ctrl+C.
void copyInAShiftedKeysTerminal(KeyPassThroughHands& t, const char* trigger, const QString& modifier) {
    KeyLogger terminal(QStringLiteral("kitty"), QStringLiteral("terminal selection"), true);
    ASSERT_TRUE(terminal.waitUntilReady());
    auto app = t.start({{"actionsCopyShortcut", trigger}});
    t.copy("before");
    ASSERT_TRUE(app->waitForLog(QStringLiteral("Copy event:")));
    terminal.mark();
    t.copyWith(modifier, [&] { return terminal.lines().contains(QStringLiteral("copied")); });
    EXPECT_TRUE(terminal.waitForLine(QStringLiteral("release Control_L ctrl"))) << terminal.lines().join('|').toStdString();
    EXPECT_TRUE(terminal.keys().contains(QStringLiteral("press c ctrl shift"))) << terminal.keys().join('|').toStdString();
    EXPECT_FALSE(terminal.lines().contains(QStringLiteral("interrupt")));
    EXPECT_TRUE(spinUntil([] { return e2e::clipboardText() == QStringLiteral("terminal selection"); }, 10000));
    EXPECT_TRUE(t.waitForPopup(*app).isValid());
    t.expectNothingHeld();
}

TEST_P(KeyPassThroughHands, AltCInAShiftedKeysTerminalIsItsCopy) {
    copyInAShiftedKeysTerminal(*this, "opt-c", QStringLiteral("Alt_L"));
}

TEST_P(KeyPassThroughHands, SuperCInAShiftedKeysTerminalIsItsCopy) {
    copyInAShiftedKeysTerminal(*this, "ctrl-c", QStringLiteral("Super_L"));
}

// In xterm (copy by selecting) the trigger posts nothing: the running command goes on, the
// selected word becomes the copy and the popup shows for it.
void copyInXtermRunningSleep(KeyPassThroughHands& t, const char* trigger, const QString& modifier) {
    const QString pidFile = t.root.path() + QStringLiteral("/sleep.pid");
    Xterm xterm(QStringLiteral("echo $$ > '%1'; echo selectme; exec sleep 600").arg(pidFile));
    ASSERT_TRUE(xterm.isUp()) << "xterm did not come up";
    qint64 sleepPid = 0;
    ASSERT_TRUE(spinUntil([&] {
        QFile f(pidFile);
        return f.open(QIODevice::ReadOnly) && (sleepPid = f.readAll().trimmed().toLongLong()) > 0;
    }, 10000));
    auto app = t.start({{"actionsCopyShortcut", trigger}});
    t.copy("before");
    ASSERT_TRUE(xterm.selectFirstWord(QStringLiteral("selectme")));
    t.copyWith(modifier, [] { return e2e::clipboardText() == QStringLiteral("selectme"); });
    EXPECT_TRUE(t.waitForPopup(*app).isValid());
    EXPECT_TRUE(app->log().contains(QStringLiteral("from XTerm"))) << "not the terminal's copy";
    EXPECT_TRUE(processAlive(sleepPid)) << "the command was interrupted";
    t.expectNothingHeld();
    ::kill(pid_t(sleepPid), SIGTERM);
}

TEST_P(KeyPassThroughHands, AltCInXtermTakesTheSelectionAndInterruptsNothing) {
    copyInXtermRunningSleep(*this, "opt-c", QStringLiteral("Alt_L"));
}

TEST_P(KeyPassThroughHands, SuperCInXtermTakesTheSelectionAndInterruptsNothing) {
    copyInXtermRunningSleep(*this, "ctrl-c", QStringLiteral("Super_L"));
}

// A pick from the picker into xterm running `cat > file`: the clip's text is in the file.
TEST_P(KeyPassThroughHands, APickPastesIntoXterm) {
    const QString file = root.path() + QStringLiteral("/typed.txt");
    auto app = start({{"historyPasteShortcut", "cmd-v"}, {"actionsCopyShortcut", "off"}});
    const int before = app->log().count(QStringLiteral("Copy event:"));
    tool(QStringLiteral("xclip"), {"-selection", "clipboard"}, "picked clip");
    ASSERT_TRUE(app->waitForLog(QStringLiteral("Copy event:"), before + 1));
    // Raw input, so cat writes what arrives without waiting for a line's end.
    Xterm xterm(QStringLiteral("stty -icanon min 1; exec cat > '%1'").arg(file));
    ASSERT_TRUE(xterm.isUp()) << "xterm did not come up";
    down(QStringLiteral("Control_L"));
    tap(QStringLiteral("v"));
    up(QStringLiteral("Control_L"));
    ASSERT_TRUE(waitForPopup(*app).isValid()) << "no picker";
    tap(QStringLiteral("Return"));
    QByteArray typed;
    EXPECT_TRUE(spinUntil([&] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) && (typed = f.readAll()) == "picked clip";
    }, 15000)) << "the file holds: " << typed.toStdString();
    expectNothingHeld();
}

INSTANTIATE_TEST_SUITE_P(Hands, KeyPassThroughHands, ::testing::Values(Hand::xtest, Hand::keyboard),
                         [](const ::testing::TestParamInfo<Hand>& info) {
                             return std::string(info.param == Hand::xtest ? "XTest" : "Keyboard");
                         });

}  // namespace
