// The keyboard layers on a real X display, driven the way a user would: xdotool types and
// presses keys into a window of another process, which prints what it got.
#include "Clipboard/LastPasteRecorder.h"
#include "Platform/X11Pasteboard.h"
#include "Clipboard/PasteInterceptor.h"
#include "HotKeys/HotKeyManager.h"
#include "HotKeys/SystemShortcutConflict.h"
#include "Platform/SystemClock.h"
#include "Platform/X11GlobalHotKeys.h"
#include "Platform/X11KeySynthesizer.h"
#include "Platform/X11KeyTap.h"
#include "support/FakePasteboard.h"
#include "support/FakeWorkspace.h"
#include "support/KeyLogger.h"

#include <QApplication>
#include <QClipboard>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include "support/DeviceKeyboard.h"

namespace {

void xdotool(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    ASSERT_TRUE(p.waitForFinished(10000)) << "xdotool did not finish";
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

// The presses among the key lines, without their modifiers: what was typed.
QStringList presses(const QStringList& keys) {
    QStringList out;
    for (const QString& k : keys)
        if (k.startsWith(QLatin1String("press "))) out.append(k.section(QLatin1Char(' '), 1, 1));
    return out;
}

// The key tap and the interceptor over it, with doubles for what the tests do not look at.
struct Tap {
    SystemClock clock;
    X11OwnPostGuards guards;
    X11KeyTap tap{clock, guards};
    X11KeySynthesizer synth{tap};
    FakePasteboard clipboard;  // nothing is pasted through it here
    LastPasteRecorder lastPaste{[] { return true; }, clipboard};
    FakeWorkspace ws;
    PasteInterceptor interceptor;

    explicit Tap(PasteInterceptor::Questions questions = {})
        : interceptor(tap, synth, lastPaste, ws, clipboard, std::move(questions)) {}
};

TEST(KeyboardX11, TrustNeedsXTestAndRecord) {
    SystemClock clock;
    X11OwnPostGuards guards;
    X11KeyTap tap(clock, guards);
    EXPECT_TRUE(tap.isTrusted());  // Xvfb has both extensions
}

TEST(KeyboardX11, TypedPickFiresTheTriggerAndStillReachesTheWindow) {
    KeyLogger window;
    ASSERT_TRUE(window.waitUntilReady());
    Tap t;
    t.interceptor.setPickTextTrigger(QStringLiteral("/pick"));
    QList<int> fired;
    QObject::connect(&t.interceptor, &PasteInterceptor::textTriggerTyped, [&](int n) { fired.append(n); });
    ASSERT_TRUE(t.interceptor.start());

    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("/pick")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !fired.isEmpty(); }, 5000));
    EXPECT_EQ(fired, QList<int>{5});
    ASSERT_TRUE(window.waitForKeys(10));
    EXPECT_EQ(window.keys(), (QStringList{"press slash", "release slash", "press p", "release p", "press i",
                                          "release i", "press c", "release c", "press k", "release k"}));

    // Typed in capitals it does not fire.
    fired.clear();
    window.mark();
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral(" /PICK.")});
    EXPECT_TRUE(window.waitForLine(QStringLiteral("release period")));
    // The observer takes the keys in order: once it fires for a trigger typed after them, it
    // has seen the capitals.
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral(" /pick")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !fired.isEmpty(); }, 5000));
    EXPECT_EQ(fired, QList<int>{5}) << "the capitals fired";
    EXPECT_TRUE(window.waitForLine(QStringLiteral("release k")));
    EXPECT_EQ(presses(window.keys()).join(QLatin1Char(',')),
              QStringLiteral("space,slash,Shift_L,p,Shift_L,i,Shift_L,c,Shift_L,k,period,space,slash,p,i,c,k"))
        << window.keys().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(window.heldKeys().isEmpty());
}

TEST(KeyboardX11, InterceptedPasteShortcutIsSwallowedWhileOthersPass) {
    KeyLogger window;
    ASSERT_TRUE(window.waitUntilReady());
    QGuiApplication::clipboard()->setText(QStringLiteral("clip"));
    int asked = 0, shown = 0;
    PasteKeyDecision decision = PasteKeyDecision::interceptAndShowHistory;
    Tap t({.decidePasteKey = [&] {
        ++asked;
        return decision;
    }});
    t.interceptor.setTriggerModifier(Qt::ControlModifier);  // "cmd-v"
    QObject::connect(&t.interceptor, &PasteInterceptor::showHistoryRequested, [&] { ++shown; });
    ASSERT_TRUE(t.interceptor.start());

    // Swallowed whole: the window sees the Ctrl it was typed with, not the V's press or release.
    xdotool(handTypedChord(QStringLiteral("ctrl+v")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown == 1; }, 5000));
    EXPECT_EQ(asked, 1);
    ASSERT_TRUE(window.waitForLine(QStringLiteral("release Control_L ctrl"))) << window.transcript();
    EXPECT_EQ(window.keys(), (QStringList{"press Control_L", "release Control_L ctrl"}));

    // The Ctrl let go first: its release is the window's, and so is the V's then; the V's
    // press never arrives, and nothing stays down.
    window.mark();
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+v")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown == 2; }, 5000));
    ASSERT_TRUE(window.waitForLine(QStringLiteral("release v"))) << window.transcript();
    EXPECT_EQ(window.keys(), (QStringList{"press Control_L", "release Control_L ctrl", "release v"}));
    EXPECT_TRUE(window.heldKeys().isEmpty());

    // Ctrl+Shift+V is not the shortcut: it reaches the window unasked. (xdotool lets the V up
    // last: once it is up, no key of this chord can come after the next mark.)
    window.mark();
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+v")});
    EXPECT_TRUE(window.waitForLine(QStringLiteral("press v ctrl shift")));
    ASSERT_TRUE(window.waitForLine(QStringLiteral("release v"))) << window.transcript();
    EXPECT_EQ(asked, 2);

    // Let through: the server gives the grabbed press back to the window, which pastes.
    decision = PasteKeyDecision::passThrough;
    window.mark();
    xdotool(handTypedChord(QStringLiteral("ctrl+v")));
    EXPECT_EQ(window.waitForLineStarting(QStringLiteral("pasted:")), QStringLiteral("pasted:clip")) << window.transcript();
    ASSERT_TRUE(window.waitForLine(QStringLiteral("release Control_L ctrl"))) << window.transcript();
    EXPECT_EQ(window.keys(), (QStringList{"press Control_L", "press v ctrl", "release v ctrl", "release Control_L ctrl"}));
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(shown, 2);
    EXPECT_TRUE(window.heldKeys().isEmpty());
}

TEST(KeyboardX11, CopyTriggerReachesTheWindowAsAnOrdinaryCopy) {
    KeyLogger window(QStringLiteral("QuilloryKeyLogger"), QStringLiteral("copied by alt"));
    ASSERT_TRUE(window.waitUntilReady());
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    Tap t;
    t.interceptor.setCopyTriggerModifier(Qt::AltModifier);  // "opt-c"
    int copyKeys = 0;
    QObject::connect(&t.interceptor, &PasteInterceptor::copyKeyPressed, [&] { ++copyKeys; });
    ASSERT_TRUE(t.interceptor.start());

    xdotool(handTypedChord(QStringLiteral("alt+c")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::clipboard()->text() == QStringLiteral("copied by alt"); }, 5000));
    EXPECT_EQ(copyKeys, 1);
    ASSERT_TRUE(window.waitForLine(QStringLiteral("release Control_L ctrl")));
    EXPECT_EQ(window.keys(), (QStringList{"press Alt_L", "release Alt_L alt", "press Control_L", "press c ctrl",
                                          "release c ctrl", "release Control_L ctrl"}));
    EXPECT_TRUE(window.heldKeys().isEmpty());

    // Alt let go before the C: the window gets the Alt's release, then the C's (whose press it
    // never saw), the copy comes once the C is up, and nothing stays down.
    window.mark();
    xdotool({QStringLiteral("key"), QStringLiteral("alt+c")});
    ASSERT_TRUE(window.waitForLine(QStringLiteral("release Control_L ctrl")));
    EXPECT_EQ(window.keys(), (QStringList{"press Alt_L", "release Alt_L alt", "release c", "press Control_L",
                                          "press c ctrl", "release c ctrl", "release Control_L ctrl"}));
    EXPECT_EQ(copyKeys, 2);
    EXPECT_EQ(window.lines().count(QStringLiteral("copied")), 2);
    EXPECT_TRUE(window.heldKeys().isEmpty());
}

// The copy trigger typed on the display's keyboard device, as a real keyboard types it: the
// Alt that the rewrite lets go is down again for the window while the hand holds it, and up
// once the hand lets go, on every device.
TEST(KeyboardX11, CopyTriggerFromTheKeyboardDeviceKeepsTheHeldAlt) {
    KeyLogger window(QStringLiteral("QuilloryKeyLogger"), QStringLiteral("copied by alt"));
    ASSERT_TRUE(window.waitUntilReady());
    DeviceKeyboard keyboard;
    ASSERT_TRUE(keyboard.isOpen()) << "the display has no keyboard device";
    Tap t;
    t.interceptor.setCopyTriggerModifier(Qt::AltModifier);  // "opt-c"
    ASSERT_TRUE(t.interceptor.start());

    keyboard.down(QStringLiteral("Alt_L"));
    keyboard.down(QStringLiteral("c"));
    keyboard.up(QStringLiteral("c"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.keys().count(QStringLiteral("press Alt_L")) == 2; }, 10000))
        << window.transcript();
    keyboard.up(QStringLiteral("Alt_L"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.keys().count(QStringLiteral("release Alt_L alt")) == 2; }, 10000))
        << window.transcript();
    EXPECT_EQ(window.keys(), (QStringList{"press Alt_L", "release Alt_L alt", "press Control_L", "press c ctrl",
                                          "release c ctrl", "release Control_L ctrl", "press Alt_L", "release Alt_L alt"}));
    QStringList held;
    EXPECT_TRUE(QTest::qWaitFor([&] { return (held = DeviceKeyboard::heldAnywhere()).isEmpty(); }, 10000))
        << held.join(QLatin1Char('|')).toStdString();
}

TEST(KeyboardX11, AHeldKeyThatPassesRepeatsInTheWindow) {
    KeyLogger window;
    ASSERT_TRUE(window.waitUntilReady());
    bool popupShows = true;
    int used = 0;
    Tap t({.isPopupVisible = [&] { return popupShows; },
           .handlePopupKey =
               [&](PopupNavKey) {
                   ++used;
                   return false;  // as outside the action list: the key is not the popup's
               }});
    ASSERT_TRUE(t.interceptor.start());
    t.interceptor.popupVisibilityChanged();

    xdotool({QStringLiteral("keydown"), QStringLiteral("Down")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.keys().count(QStringLiteral("press Down")) >= 3; }, 10000))
        << window.keys().join(QLatin1Char('|')).toStdString();
    xdotool({QStringLiteral("keyup"), QStringLiteral("Down")});
    ASSERT_TRUE(window.waitForLine(QStringLiteral("release Down")));
    EXPECT_GE(used, 1);
    const QStringList keys = window.keys();
    EXPECT_EQ(keys.count(QStringLiteral("release Down")), 1) << keys.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(keys.constLast(), QStringLiteral("release Down"));
    EXPECT_TRUE(window.heldKeys().isEmpty());
}

TEST(KeyboardX11, SynthesizedPasteReachesAnotherProgram) {
    KeyLogger window;
    ASSERT_TRUE(window.waitUntilReady());
    FakeWorkspace ws;
    ws.frontmost = FakeWorkspace::app(QStringLiteral("paste-target"), QStringLiteral("Paste Target"),
                                      QStringLiteral("QuilloryKeyLogger"));
    QGuiApplication::clipboard()->setText(QStringLiteral("pasted by Quillory"));

    SystemClock clock;
    X11OwnPostGuards guards;
    X11KeyTap tap(clock, guards);
    X11KeySynthesizer synth(tap);
    X11Pasteboard clipboard(QGuiApplication::clipboard());
    LastPasteRecorder lastPaste{[] { return true; }, clipboard};
    PasteInterceptor interceptor(tap, synth, lastPaste, ws, clipboard, {});
    EXPECT_TRUE(interceptor.synthesizePaste());
    EXPECT_EQ(window.waitForLineStarting(QStringLiteral("pasted:")), QStringLiteral("pasted:pasted by Quillory"));
    EXPECT_EQ(window.keys(), (QStringList{"press Control_L", "press v ctrl", "release v ctrl", "release Control_L ctrl"}));
    ASSERT_TRUE(lastPaste.last());
    EXPECT_EQ(lastPaste.last()->text, QStringLiteral("pasted by Quillory"));
    EXPECT_EQ(lastPaste.last()->intoApp, QStringLiteral("Paste Target"));
    EXPECT_TRUE(window.heldKeys().isEmpty());
}

TEST(KeyboardX11, HotKeyFiresOnXdotoolAndAGrabOfAnotherClientIsTaken) {
    X11OwnPostGuards guards;
    X11GlobalHotKeys keys{guards};
    HotKeyManager manager(keys, [](HotKeyManager::ID, const KeyChord&) { return false; });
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
    struct Unheard : GlobalHotKeys::Listener {
        void hotKey(const KeyChord&, bool) override {}
        bool passesThrough(const KeyChord&) override { return false; }
    } unheard;
    EXPECT_EQ(keys.grab(taken.chord(), unheard), GlobalHotKeys::GrabResult::Taken);
    EXPECT_TRUE(keys.isTakenElsewhere(taken.chord()));
    EXPECT_FALSE(keys.isTakenElsewhere(option.chord()));  // ours, not another program's

    // Changing the capture hot key to the taken one fails and keeps the old one working.
    EXPECT_FALSE(manager.registerHotKey(HotKeyManager::ID::capture, taken, [&] {}));
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+9")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return presses == 3; }, 5000));

    const auto caution = SystemShortcutConflict(keys).caution(taken);
    ASSERT_TRUE(caution);
    EXPECT_TRUE(caution->isConflict);
    XCloseDisplay(other);
}

}  // namespace
