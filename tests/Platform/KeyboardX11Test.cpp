// The keyboard layers on a real X display, driven the way a user would: xdotool types and
// presses keys into real windows.
#include "Clipboard/LastPasteRecorder.h"
#include "Platform/X11Pasteboard.h"
#include "Clipboard/PasteInterceptor.h"
#include "HotKeys/HotKeyManager.h"
#include "HotKeys/SystemShortcutConflict.h"
#include "Platform/X11GlobalHotKeys.h"
#include "Platform/X11KeySynthesizer.h"
#include "Platform/X11KeyTap.h"
#include "support/FakePasteboard.h"
#include "support/FakeWorkspace.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#undef None
#undef Bool
#undef Status
#undef KeyPress
#undef KeyRelease
#undef FocusIn
#undef FocusOut
#undef Expose

#include <cstdio>

namespace {

void xdotool(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    ASSERT_TRUE(p.waitForFinished(10000)) << "xdotool did not finish";
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

// A plain text window that keeps the focus and remembers every key combination it got.
class KeyLogEdit : public QLineEdit {
public:
    QList<QKeyCombination> keys;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        keys.append(event->keyCombination());
        QLineEdit::keyPressEvent(event);
    }
};

// Shows the window and waits until the X server gives it the keyboard focus.
bool showFocused(QWidget& w) {
    w.resize(300, 40);
    w.show();
    if (!QTest::qWaitForWindowExposed(&w, 5000)) return false;
    w.activateWindow();
    w.setFocus();
    return QTest::qWaitFor([&] { return QApplication::focusWidget() == &w && w.isActiveWindow(); }, 5000);
}

TEST(KeyboardX11, TrustNeedsXTestAndRecord) {
    X11KeyTap tap;
    EXPECT_TRUE(tap.isTrusted());  // Xvfb has both extensions
}

TEST(KeyboardX11, TypedPickFiresTheTriggerAndStillReachesTheWindow) {
    KeyLogEdit edit;
    ASSERT_TRUE(showFocused(edit));
    X11KeyTap tap;
    X11KeySynthesizer synth(&tap);
    FakePasteboard clipboard;  // nothing is pasted here
    LastPasteRecorder lastPaste{[] { return true; }, clipboard};
    FakeWorkspace ws;
    PasteInterceptor interceptor(tap, synth, lastPaste, ws);
    interceptor.setPickTextTrigger(QStringLiteral("/pick"));
    QList<int> fired;
    interceptor.onTextTrigger = [&](int n) { fired.append(n); };
    ASSERT_TRUE(interceptor.start());

    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("/pick")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !fired.isEmpty(); }, 5000));
    EXPECT_EQ(fired, QList<int>{5});
    EXPECT_TRUE(QTest::qWaitFor([&] { return edit.text() == QStringLiteral("/pick"); }, 5000)) << edit.text().toStdString();

    // Typed in capitals it does not fire.
    fired.clear();
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral(" /PICK.")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return edit.text().endsWith(QLatin1Char('.')); }, 5000));
    // The observer takes the keys in order: once it fires for a trigger typed after them, it
    // has seen the capitals.
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral(" /pick")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !fired.isEmpty(); }, 5000));
    EXPECT_EQ(fired, QList<int>{5}) << "the capitals fired";
}

TEST(KeyboardX11, InterceptedPasteShortcutIsSwallowedWhileOthersPass) {
    KeyLogEdit edit;
    ASSERT_TRUE(showFocused(edit));
    QGuiApplication::clipboard()->setText(QStringLiteral("clip"));
    X11KeyTap tap;
    X11KeySynthesizer synth(&tap);
    FakePasteboard clipboard;  // nothing is pasted here
    LastPasteRecorder lastPaste{[] { return true; }, clipboard};
    FakeWorkspace ws;
    PasteInterceptor interceptor(tap, synth, lastPaste, ws);
    interceptor.setTriggerModifier(Qt::ControlModifier);  // "cmd-v"
    int asked = 0, shown = 0;
    PasteKeyDecision decision = PasteKeyDecision::interceptAndShowHistory;
    interceptor.onPasteKey = [&] {
        ++asked;
        return decision;
    };
    interceptor.onShowHistory = [&] { ++shown; };
    ASSERT_TRUE(interceptor.start());

    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+v")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown == 1; }, 5000));
    EXPECT_EQ(asked, 1);

    // Ctrl+Shift+V is not the shortcut: it reaches the window unasked.
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+v")});
    const QKeyCombination ctrlShiftV(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_V);
    EXPECT_TRUE(QTest::qWaitFor([&] { return edit.keys.contains(ctrlShiftV); }, 5000));
    EXPECT_EQ(asked, 1);
    const QKeyCombination ctrlV(Qt::ControlModifier, Qt::Key_V);
    EXPECT_FALSE(edit.keys.contains(ctrlV));  // the swallowed one never arrived
    EXPECT_TRUE(edit.text().isEmpty());

    // Let through: the grabbed key is replayed to the window and pastes.
    decision = PasteKeyDecision::passThrough;
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+v")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return edit.text() == QStringLiteral("clip"); }, 5000)) << edit.text().toStdString();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(shown, 1);
}

TEST(KeyboardX11, CopyTriggerReachesTheWindowAsAnOrdinaryCopy) {
    KeyLogEdit edit;
    ASSERT_TRUE(showFocused(edit));
    edit.setText(QStringLiteral("copied by alt"));
    edit.selectAll();
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    X11KeyTap tap;
    X11KeySynthesizer synth(&tap);
    FakePasteboard clipboard;  // nothing is pasted here
    LastPasteRecorder lastPaste{[] { return true; }, clipboard};
    FakeWorkspace ws;
    PasteInterceptor interceptor(tap, synth, lastPaste, ws);
    interceptor.setCopyTriggerModifier(Qt::AltModifier);  // "opt-c"
    int copyKeys = 0;
    interceptor.onCopyKey = [&] { ++copyKeys; };
    ASSERT_TRUE(interceptor.start());

    xdotool({QStringLiteral("key"), QStringLiteral("alt+c")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::clipboard()->text() == QStringLiteral("copied by alt"); }, 5000));
    EXPECT_EQ(copyKeys, 1);
    EXPECT_FALSE(edit.keys.contains(QKeyCombination(Qt::AltModifier, Qt::Key_C)));
}

// Not a test of its own: the paste target that another test starts as a separate program.
TEST(KeyboardX11, PasteTargetProcess) {
    if (!qEnvironmentVariableIsSet("QUILLORY_PASTE_TARGET")) GTEST_SKIP() << "started by SynthesizedPasteReachesAnotherProgram";
    QLineEdit edit;
    ASSERT_TRUE(showFocused(edit));
    std::printf("ready\n");
    std::fflush(stdout);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !edit.text().isEmpty(); }, 20000));
    std::printf("text:%s\n", edit.text().toUtf8().constData());
    std::fflush(stdout);
}

TEST(KeyboardX11, SynthesizedPasteReachesAnotherProgram) {
    FakeWorkspace ws;
    ws.frontmost = FakeWorkspace::app(QStringLiteral("paste-target"), QStringLiteral("Paste Target"),
                                           QStringLiteral("tests_Platform_x11"));
    QGuiApplication::clipboard()->setText(QStringLiteral("pasted by Quillory"));

    QProcess target;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUILLORY_PASTE_TARGET"), QStringLiteral("1"));
    target.setProcessEnvironment(env);
    target.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=KeyboardX11.PasteTargetProcess")});
    QByteArray out;
    auto read = [&] {
        out += target.readAllStandardOutput();
        return out;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return read().contains("ready\n"); }, 10000)) << out.toStdString();

    X11KeyTap tap;
    X11KeySynthesizer synth(&tap);
    X11Pasteboard clipboard(QGuiApplication::clipboard());
    LastPasteRecorder lastPaste{[] { return true; }, clipboard};
    PasteInterceptor interceptor(tap, synth, lastPaste, ws);
    EXPECT_TRUE(interceptor.synthesizePaste());
    EXPECT_TRUE(QTest::qWaitFor([&] { return read().contains("text:pasted by Quillory\n"); }, 10000))
        << out.toStdString();
    ASSERT_TRUE(lastPaste.last());
    EXPECT_EQ(lastPaste.last()->text, QStringLiteral("pasted by Quillory"));
    EXPECT_EQ(lastPaste.last()->intoApp, QStringLiteral("Paste Target"));
    target.waitForFinished(5000);
}

TEST(KeyboardX11, HotKeyFiresOnXdotoolAndAGrabOfAnotherClientIsTaken) {
    X11GlobalHotKeys keys;
    HotKeyManager manager(keys);
    int presses = 0, releases = 0;
    const auto option = *HotKeyOption::option(QStringLiteral("cmd-shift-9"));
    ASSERT_TRUE(manager.registerHotKey(HotKeyManager::ID::capture, option, [&] { ++presses; }, [&] { ++releases; }));
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+9")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return presses == 1 && releases == 1; }, 5000)) << presses << " " << releases;

    // Also with NumLock on.
    xdotool({QStringLiteral("key"), QStringLiteral("Num_Lock")});
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+9")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return presses == 2; }, 5000));
    xdotool({QStringLiteral("key"), QStringLiteral("Num_Lock")});

    // Another client holds Alt+Shift+E.
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    XGrabKey(other, XKeysymToKeycode(other, XK_e), Mod1Mask | ShiftMask, DefaultRootWindow(other), 1,
             GrabModeAsync, GrabModeAsync);  // NOLINT
    XSync(other, 0);
    const auto taken = *HotKeyOption::option(QStringLiteral("opt-shift-e"));
    EXPECT_EQ(keys.grab(taken.chord()), GlobalHotKeys::GrabResult::Taken);
    EXPECT_TRUE(keys.isTakenElsewhere(taken.chord()));
    EXPECT_FALSE(keys.isTakenElsewhere(option.chord()));  // ours, not another program's

    // Changing the capture hot key to the taken one fails and keeps the old one working.
    EXPECT_FALSE(manager.registerHotKey(HotKeyManager::ID::capture, taken, [&] {}));
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+9")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return presses == 3; }, 5000));

    SystemShortcutConflict::setProbe(&keys);
    const auto caution = SystemShortcutConflict::caution(taken);
    ASSERT_TRUE(caution);
    EXPECT_TRUE(caution->isConflict);
    SystemShortcutConflict::setProbe(nullptr);
    XCloseDisplay(other);
}

}  // namespace
