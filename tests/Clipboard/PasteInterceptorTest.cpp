#include "Clipboard/LastPasteRecorder.h"
#include "Clipboard/PasteInterceptor.h"
#include "support/FakeKeySynthesizer.h"
#include "support/FakeKeyTap.h"
#include "support/FakePasteboard.h"
#include "support/FakeWorkspace.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

constexpr auto Ctrl = Qt::ControlModifier;   // "cmd"
constexpr auto Alt = Qt::AltModifier;        // "opt"
constexpr auto Super = Qt::MetaModifier;     // "ctrl"
constexpr auto Shift = Qt::ShiftModifier;

// An interceptor on a fake tap with every question answered from the fields and every
// announcement counted; `answersPasteKey` false leaves the paste key's question out.
struct Fixture {
    FakeKeyTap tap;
    FakeKeySynthesizer synth;
    FakePasteboard pasteboard;
    LastPasteRecorder lastPaste{[] { return true; }, pasteboard};
    FakeWorkspace workspace;
    PasteInterceptor interceptor;
    bool popupVisible = false;
    bool historyVisible = false;
    bool popupKeyAnswer = true;
    PasteKeyDecision pasteDecision = PasteKeyDecision::passThrough;
    int keyDowns = 0, escapes = 0, copyKeys = 0, foreignCopies = 0, pasteKeys = 0, showHistory = 0,
        pasteOriginal = 0;
    QList<PopupNavKey> popupKeys;
    QList<int> textTriggers;

    explicit Fixture(bool answersPasteKey = true)
        : interceptor(tap, synth, lastPaste, workspace, pasteboard, questions(answersPasteKey)) {
        QObject::connect(&interceptor, &PasteInterceptor::keyDown, [this] { ++keyDowns; });
        QObject::connect(&interceptor, &PasteInterceptor::escapePressed, [this] { ++escapes; });
        QObject::connect(&interceptor, &PasteInterceptor::copyKeyPressed, [this] { ++copyKeys; });
        QObject::connect(&interceptor, &PasteInterceptor::foreignCopyPressed, [this] { ++foreignCopies; });
        QObject::connect(&interceptor, &PasteInterceptor::showHistoryRequested, [this] { ++showHistory; });
        QObject::connect(&interceptor, &PasteInterceptor::pasteOriginalRequested, [this] { ++pasteOriginal; });
        QObject::connect(&interceptor, &PasteInterceptor::textTriggerTyped, [this](int n) { textTriggers.append(n); });
        EXPECT_TRUE(interceptor.start());
    }
    PasteInterceptor::Questions questions(bool answersPasteKey) {
        PasteInterceptor::Questions q{
            .decidePasteKey = {},
            .isPopupVisible = [this] { return popupVisible; },
            .isHistoryVisible = [this] { return historyVisible; },
            .handlePopupKey =
                [this](PopupNavKey k) {
                    popupKeys.append(k);
                    return popupKeyAnswer;
                },
        };
        if (answersPasteKey)
            q.decidePasteKey = [this] {
                ++pasteKeys;
                return pasteDecision;
            };
        return q;
    }
    // Deferred callbacks run on the next turn of the event loop.
    void settle() { QCoreApplication::processEvents(); }
};

bool swallowed(const KeyVerdict& v) { return v.swallow; }

TEST(PasteInterceptorTest, StartNeedsTrustAndReportsAFailedTap) {
    FakeKeyTap tap;
    FakeKeySynthesizer synth;
    FakePasteboard pasteboard;
    LastPasteRecorder lastPaste{[] { return true; }, pasteboard};
    FakeWorkspace workspace;
    PasteInterceptor interceptor(tap, synth, lastPaste, workspace, pasteboard, {});
    tap.trusted = false;
    EXPECT_FALSE(interceptor.start());
    EXPECT_FALSE(interceptor.promptAndOpenAccessibilitySettings().isEmpty());
    tap.trusted = true;
    tap.startFails = true;
    EXPECT_FALSE(interceptor.start());
    tap.startFails = false;
    EXPECT_TRUE(interceptor.start());
    EXPECT_TRUE(interceptor.start());
    EXPECT_TRUE(interceptor.promptAndOpenAccessibilitySettings().isEmpty());
    interceptor.stop();
    interceptor.stop();
    EXPECT_FALSE(tap.running);
}

TEST(PasteInterceptorTest, PopupKeysOnlyWhilePopupVisible) {
    Fixture f;
    // Not visible: Escape passes and calls nothing but onKeyDown; nothing is grabbed.
    EXPECT_FALSE(swallowed(f.tap.press(Qt::Key_Escape)));
    EXPECT_EQ(f.escapes, 0);
    EXPECT_EQ(f.keyDowns, 1);
    EXPECT_TRUE(f.popupKeys.isEmpty());
    EXPECT_TRUE(f.tap.swallowed.isEmpty());

    f.popupVisible = true;
    f.interceptor.popupVisibilityChanged();
    EXPECT_TRUE(f.tap.swallowed.contains(KeyChord{Qt::Key_Escape, {}}));
    EXPECT_TRUE(f.tap.swallowed.contains(KeyChord{Qt::Key_P, Ctrl}));
    EXPECT_TRUE(swallowed(f.tap.press(Qt::Key_Escape)));
    EXPECT_EQ(f.escapes, 1);

    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        bool repeat;
        bool answer;
        std::optional<PopupNavKey> asked;
        bool swallow;
    };
    const Case cases[] = {
        {Qt::Key_Return, {}, false, true, PopupNavKey::select, true},
        {Qt::Key_Enter, {}, false, true, PopupNavKey::select, true},
        {Qt::Key_Down, {}, false, true, PopupNavKey::down, true},
        {Qt::Key_Up, {}, false, true, PopupNavKey::up, true},
        {Qt::Key_Return, {}, false, false, PopupNavKey::select, false},  // unused: passes
        {Qt::Key_Return, Shift, false, true, std::nullopt, false},       // with Shift: to the app
        {Qt::Key_Up, Ctrl, false, true, std::nullopt, false},
        {Qt::Key_P, Ctrl, false, true, PopupNavKey::prompt, true},
        {Qt::Key_P, Ctrl, true, true, std::nullopt, true},  // a repeat is swallowed unasked
        {Qt::Key_P, Ctrl | Shift, false, true, std::nullopt, false},
        {Qt::Key_P, Ctrl, false, false, PopupNavKey::prompt, false},
    };
    for (const Case& c : cases) {
        f.popupKeys.clear();
        f.popupKeyAnswer = c.answer;
        const KeyVerdict v = f.tap.press(c.key, c.mods, {}, c.repeat);
        EXPECT_EQ(v.swallow, c.swallow) << "key " << c.key;
        if (c.asked) {
            ASSERT_EQ(f.popupKeys.size(), 1) << "key " << c.key;
            EXPECT_EQ(f.popupKeys.first(), *c.asked);
        } else {
            EXPECT_TRUE(f.popupKeys.isEmpty()) << "key " << c.key;
        }
    }
    // Hidden without notice: the next key lets go of the popup's keys.
    f.popupVisible = false;
    f.tap.press(Qt::Key_A, {}, QStringLiteral("a"));
    EXPECT_TRUE(f.tap.swallowed.isEmpty());
}

TEST(PasteInterceptorTest, CopyTriggerBecomesAnOrdinaryCopy) {
    Fixture f;
    f.interceptor.setCopyTriggerModifier(Alt);
    EXPECT_EQ(f.tap.swallowed, (QList<KeyChord>{{Qt::Key_C, Alt}}));

    KeyVerdict v = f.tap.press(Qt::Key_C, Alt);
    EXPECT_FALSE(v.swallow);
    ASSERT_TRUE(v.rewriteModifiers);
    EXPECT_EQ(*v.rewriteModifiers, Qt::KeyboardModifiers(Ctrl));
    EXPECT_EQ(f.copyKeys, 1);

    EXPECT_TRUE(swallowed(f.tap.press(Qt::Key_C, Alt, {}, true)));  // holding it
    EXPECT_EQ(f.copyKeys, 1);

    v = f.tap.press(Qt::Key_C, Alt | Shift);
    EXPECT_FALSE(v.swallow || v.rewriteModifiers);
    EXPECT_EQ(f.copyKeys, 1);
    EXPECT_EQ(f.foreignCopies, 0);

    v = f.tap.press(Qt::Key_C, Ctrl);
    EXPECT_FALSE(v.swallow || v.rewriteModifiers);
    EXPECT_EQ(f.foreignCopies, 1);
    f.tap.press(Qt::Key_C, Ctrl, {}, true);
    EXPECT_EQ(f.foreignCopies, 1);

    // Super ("ctrl-c") works the same way.
    f.interceptor.setCopyTriggerModifier(Super);
    v = f.tap.press(Qt::Key_C, Super);
    EXPECT_EQ(v.rewriteModifiers.value_or(Qt::NoModifier), Qt::KeyboardModifiers(Ctrl));

    // "cmd-c" and "off" leave the copy key alone and report no foreign copy.
    f.interceptor.setCopyTriggerModifier(std::nullopt);
    f.foreignCopies = 0;
    for (auto mods : {Qt::KeyboardModifiers(Alt), Qt::KeyboardModifiers(Ctrl)}) {
        v = f.tap.press(Qt::Key_C, mods);
        EXPECT_FALSE(v.swallow || v.rewriteModifiers);
    }
    EXPECT_EQ(f.foreignCopies, 0);
}

// No terminal ever gets a plain Ctrl+C from the copy trigger: it would interrupt the command.
TEST(PasteInterceptorTest, CopyTriggerInATerminalIsItsOwnCopyNeverAnInterrupt) {
    struct Case {
        const char* windowClass;
        std::optional<Qt::KeyboardModifiers> rewrite;  // nothing: swallowed
        int selectionCopies;
    };
    const Case cases[] = {
        {"gnome-text-editor", Qt::KeyboardModifiers(Ctrl), 0},
        {"Gnome-terminal", Ctrl | Shift, 0},
        {"kitty", Ctrl | Shift, 0},
        {"XTerm", std::nullopt, 1},
        {"URxvt", std::nullopt, 1},
    };
    for (auto trigger : {Alt, Super}) {
        for (const Case& c : cases) {
            Fixture f;
            int selectionCopies = 0;
            QObject::connect(&f.interceptor, &PasteInterceptor::selectionCopyRequested, [&] { ++selectionCopies; });
            f.interceptor.setCopyTriggerModifier(trigger);
            f.workspace.frontmost =
                FakeWorkspace::app(QStringLiteral("app"), QStringLiteral("App"), QString::fromLatin1(c.windowClass));
            const KeyVerdict v = f.tap.press(Qt::Key_C, trigger);
            EXPECT_EQ(v.swallow, !c.rewrite) << c.windowClass;
            EXPECT_EQ(v.rewriteModifiers, c.rewrite) << c.windowClass;
            EXPECT_EQ(f.copyKeys, 1) << c.windowClass;
            EXPECT_EQ(selectionCopies, 0) << "asked on the tap's turn";
            f.settle();
            EXPECT_EQ(selectionCopies, c.selectionCopies) << c.windowClass;
        }
    }
}

TEST(PasteInterceptorTest, PasteShortcutDecisions) {
    Fixture f;
    f.interceptor.setTriggerModifier(Ctrl);
    EXPECT_EQ(f.tap.swallowed, (QList<KeyChord>{{Qt::Key_V, Ctrl}}));

    // Other modifiers on top pass untouched and ask nothing.
    EXPECT_FALSE(swallowed(f.tap.press(Qt::Key_V, Ctrl | Shift)));
    EXPECT_FALSE(swallowed(f.tap.press(Qt::Key_V, Ctrl | Alt)));
    EXPECT_EQ(f.pasteKeys, 0);

    f.pasteDecision = PasteKeyDecision::passThrough;
    EXPECT_FALSE(swallowed(f.tap.press(Qt::Key_V, Ctrl)));
    EXPECT_EQ(f.pasteKeys, 1);

    f.pasteDecision = PasteKeyDecision::interceptAndShowHistory;
    EXPECT_TRUE(swallowed(f.tap.press(Qt::Key_V, Ctrl)));
    EXPECT_EQ(f.showHistory, 0);  // only after the tap has answered
    f.settle();
    EXPECT_EQ(f.showHistory, 1);

    f.pasteDecision = PasteKeyDecision::interceptAndPasteOriginal;
    EXPECT_TRUE(swallowed(f.tap.press(Qt::Key_V, Ctrl)));
    f.settle();
    EXPECT_EQ(f.pasteOriginal, 1);
    EXPECT_EQ(f.pasteKeys, 3);

    // Repeats: swallowed only while the popup shows; never asked.
    EXPECT_FALSE(swallowed(f.tap.press(Qt::Key_V, Ctrl, {}, true)));
    f.popupVisible = true;
    EXPECT_TRUE(swallowed(f.tap.press(Qt::Key_V, Ctrl, {}, true)));
    EXPECT_EQ(f.pasteKeys, 3);

    // Without an answer the paste passes.
    Fixture unanswered(false);
    unanswered.interceptor.setTriggerModifier(Ctrl);
    EXPECT_FALSE(swallowed(unanswered.tap.press(Qt::Key_V, Ctrl)));
}

TEST(PasteInterceptorTest, OwnPostedKeysPassUnseen) {
    Fixture f;
    f.interceptor.setTriggerModifier(Ctrl);
    f.pasteDecision = PasteKeyDecision::interceptAndShowHistory;
    EXPECT_FALSE(swallowed(f.tap.press(Qt::Key_V, Ctrl, {}, false, /*own*/ true)));
    EXPECT_EQ(f.keyDowns, 0);
    EXPECT_EQ(f.pasteKeys, 0);
}

TEST(PasteInterceptorTest, InterceptorGoneBeforeDeferredCallbackRuns) {
    FakeKeyTap tap;
    FakeKeySynthesizer synth;
    FakeWorkspace workspace;
    int shown = 0;
    {
        FakePasteboard pasteboard;
        LastPasteRecorder lastPaste{[] { return true; }, pasteboard};
        PasteInterceptor interceptor(tap, synth, lastPaste, workspace, pasteboard,
                                     {.decidePasteKey = [] { return PasteKeyDecision::interceptAndShowHistory; }});
        interceptor.setTriggerModifier(Ctrl);
        QObject::connect(&interceptor, &PasteInterceptor::showHistoryRequested, [&] { ++shown; });
        ASSERT_TRUE(interceptor.start());
        EXPECT_TRUE(tap.press(Qt::Key_V, Ctrl).swallow);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(shown, 0);
}

TEST(PasteInterceptorTest, TypedTriggerBufferRules) {
    Fixture f;
    f.interceptor.setPickTextTrigger(QStringLiteral("/pick"));

    f.tap.type(QStringLiteral("/pick"));
    f.settle();
    EXPECT_EQ(f.textTriggers, QList<int>{5});
    EXPECT_EQ(f.interceptor.typedBufferLength(), 0);

    // The last letter still reaches the application.
    f.textTriggers.clear();
    f.tap.type(QStringLiteral("/pic"));
    EXPECT_FALSE(swallowed(f.tap.press(Qt::Key_K, {}, QStringLiteral("k"))));
    f.settle();
    EXPECT_EQ(f.textTriggers.size(), 1);

    struct Case {
        const char* name;
        std::function<void(Fixture&)> typing;
        bool fires;
    };
    const Case cases[] = {
        {"wrong letter, Delete, rest",
         [](Fixture& x) {
             x.tap.type(QStringLiteral("/pi"));
             x.tap.type(QStringLiteral("x"));
             x.tap.press(Qt::Key_Backspace, {}, QStringLiteral("\b"));
             x.tap.type(QStringLiteral("ck"));
         },
         true},
        {"mouse click in between",
         [](Fixture& x) {
             x.tap.type(QStringLiteral("/pi"));
             x.tap.click();
             x.tap.type(QStringLiteral("ck"));
         },
         false},
        {"capitals", [](Fixture& x) { x.tap.type(QStringLiteral("/PICK")); }, false},
        {"64 other characters before",
         [](Fixture& x) { x.tap.type(QString(64, QLatin1Char('a')) + QStringLiteral("/pick")); }, true},
        {"a modifier chord in between",
         [](Fixture& x) {
             x.tap.type(QStringLiteral("/pi"));
             x.tap.press(Qt::Key_S, Ctrl);
             x.tap.type(QStringLiteral("ck"));
         },
         false},
        {"a non-printable key in between",
         [](Fixture& x) {
             x.tap.type(QStringLiteral("/pi"));
             x.tap.press(Qt::Key_Return, {}, QStringLiteral("\r"));
             x.tap.type(QStringLiteral("ck"));
         },
         false},
        {"while the picker shows",
         [](Fixture& x) {
             x.historyVisible = true;
             x.tap.type(QStringLiteral("/pick"));
             x.historyVisible = false;
         },
         false},
    };
    for (const Case& c : cases) {
        f.textTriggers.clear();
        f.tap.click();
        c.typing(f);
        f.settle();
        EXPECT_EQ(!f.textTriggers.isEmpty(), c.fires) << c.name;
    }

    // The buffer never holds more than 64 characters.
    f.tap.type(QString(200, QLatin1Char('z')));
    EXPECT_EQ(f.interceptor.typedBufferLength(), 64);

    // Off: nothing is buffered.
    f.interceptor.setPickTextTrigger(std::nullopt);
    f.tap.click();
    f.textTriggers.clear();
    f.tap.type(QStringLiteral("/pick"));
    f.settle();
    EXPECT_TRUE(f.textTriggers.isEmpty());
}

TEST(PasteInterceptorTest, TypedCharacterSkipsControlCharacters) {
    KeyEvent e;
    EXPECT_FALSE(PasteInterceptor::typedCharacter(e));
    for (const char* control : {"\r", "\t", "\x1b", "\x7f"}) {
        e.text = QString::fromLatin1(control);
        EXPECT_FALSE(PasteInterceptor::typedCharacter(e)) << int(control[0]);
    }
    e.text = QStringLiteral("é");
    EXPECT_EQ(PasteInterceptor::typedCharacter(e).value_or(QString()), QStringLiteral("é"));
}

TEST(PasteInterceptorTest, SynthesizedPasteChoosesTheShortcutAndReportsFailure) {
    FakeWorkspace ws;
    FakeKeyTap tap;
    FakeKeySynthesizer synth;
    FakePasteboard pasteboard;
    LastPasteRecorder lastPaste{[] { return true; }, pasteboard};
    PasteInterceptor interceptor(tap, synth, lastPaste, ws, pasteboard, {});

    ws.frontmost = FakeWorkspace::app(QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor"),
                                           QStringLiteral("gnome-text-editor"));
    EXPECT_TRUE(interceptor.synthesizePaste());
    ws.frontmost = FakeWorkspace::app(QStringLiteral("org.gnome.Terminal"), QStringLiteral("Terminal"),
                                           QStringLiteral("Gnome-terminal"));
    EXPECT_TRUE(interceptor.synthesizePaste());
    EXPECT_EQ(synth.posted, (QList<KeyChord>{{Qt::Key_V, Ctrl}, {Qt::Key_V, Ctrl | Shift}}));
    EXPECT_TRUE(pasteboard.selectionWrites.isEmpty());

    // xterm pastes only PRIMARY, on Shift+Insert: the clip becomes the selection first.
    pasteboard.copyText(QStringLiteral("the clip"));
    ws.frontmost = FakeWorkspace::app(QStringLiteral("debian-xterm"), QStringLiteral("XTerm"), QStringLiteral("XTerm"));
    synth.posted.clear();
    EXPECT_TRUE(interceptor.synthesizePaste());
    EXPECT_EQ(synth.posted, (QList<KeyChord>{{Qt::Key_Insert, Shift}}));
    EXPECT_EQ(pasteboard.selectionWrites, QStringList{QStringLiteral("the clip")});
    // A selection that cannot be set is no paste, and nothing is posted.
    pasteboard.refuseWrites = true;
    synth.posted.clear();
    EXPECT_FALSE(interceptor.synthesizePaste());
    EXPECT_TRUE(synth.posted.isEmpty());
    pasteboard.refuseWrites = false;

    synth.fails = true;
    EXPECT_FALSE(interceptor.synthesizePaste());
}

}  // namespace
