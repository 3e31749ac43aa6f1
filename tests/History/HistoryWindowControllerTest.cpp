#include "History/HistoryPickerFaces.h"
#include "History/HistoryPickerTestSupport.h"
#include "History/HistoryWindowController.h"
#include "support/FakeWorkspace.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWindow>

namespace {

using C = HistoryWindowController;

// The picker controller over a history on the test clock and a scripted desktop: the editor
// (window 7) is in front when the picker opens. Deliveries are written down with whether they
// may type and the name the controller gives for the message.
class PickerWindow : public PickerTest {
public:
    FakeWorkspace desktop;
    HistoryPickerFaces faces;  // the program's, shared by the picker's views
    std::unique_ptr<HistoryWindowController> picker;
    QStringList calls;
    RunningApp editor = app(QStringLiteral("Text Editor"), 4242, 7);
    RunningApp other = app(QStringLiteral("Terminal"), 5151, 9);

    static RunningApp app(const QString& name, qint64 pid, quint32 window) {
        RunningApp a;
        a.name = name;
        a.pid = pid;
        a.window = window;
        return a;
    }
    static RunningApp own() { return app(QStringLiteral("Quillory"), QCoreApplication::applicationPid(), 99); }

    void SetUp() override {
        PickerTest::SetUp();
        desktop.frontmost = editor;
        makePicker();
    }
    // A new controller with every delivery written down.
    void makePicker() {
        HistoryWindowController::Queries queries;
        queries.deleteCharsBeforePaste = [this](int n) { calls << QStringLiteral("delete %1").arg(n); };
        queries.actionsFor = [](const ClipItem&) {
            TextAction fix;
            fix.id = QStringLiteral("fix");
            fix.title = QStringLiteral("Fix");
            return QList<TextAction>{fix};
        };
        picker = std::make_unique<HistoryWindowController>(*store, searchCaches, previews, desktop, faces, clock, defaults, queries,
                                                           HistoryPickerModel::Work::inlineWork);
        auto mark = [this](const QString& what) {
            calls << what + (picker->deliveryMayPaste() ? QString() : QStringLiteral(" [no paste: %1]").arg(picker->deliveryTargetName()));
        };
        QObject::connect(picker.get(), &HistoryWindowController::pasteRequested, [mark](const ClipItem& clip, bool) {
            mark(QStringLiteral("paste ") + RecordingPickerHost::name(clip));
        });
        QObject::connect(picker.get(), &HistoryWindowController::pasteCurrentRequested,
                         [mark] { mark(QStringLiteral("paste current")); });
    }
    void TearDown() override {
        picker.reset();
    }

    void openPicker(bool pasteOnIdle = false, int preDelete = 0, const QStringList& history = {"alpha", "beta"}) {
        if (store->items().isEmpty()) seed(history);
        picker->show(pasteOnIdle, preDelete);
    }
    HistoryPickerModel& m() { return *picker->pickerModel(); }
    // Return on the selected clip, as the user picks it.
    void pick(const QString& text) {
        m().setSearch(text);
        clock.advance(HistoryPickerModel::kSettleSeconds);
        ASSERT_TRUE(m().handleKey(press(Qt::Key_Return)));
    }
    int activationsOf(const RunningApp& a) const {
        int n = 0;
        for (const RunningApp& r : desktop.activationRequests) n += r.window == a.window ? 1 : 0;
        return n;
    }
};

TEST_F(PickerWindow, IdlePasteAfterTwoSecondsHandsTheFocusBackFirst) {
    desktop.activateAnswers = true;
    openPicker(true);
    EXPECT_TRUE(picker->isVisible());
    clock.advance(1.99);
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_TRUE(desktop.activationRequests.isEmpty());
    clock.advance(0.01);
    EXPECT_FALSE(picker->isVisible());
    EXPECT_EQ(activationsOf(editor), 1);
    EXPECT_EQ(calls, QStringList{"paste current"});
    clock.advance(5);
    EXPECT_EQ(calls.size(), 1);
}

TEST_F(PickerWindow, HoverHoldsTheCountdownAndLeavingRestartsTheFullTwoSeconds) {
    desktop.activateAnswers = true;
    openPicker(true);
    clock.advance(1.5);
    m().setHovering(true);
    clock.advance(10);
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_TRUE(picker->isVisible());
    m().setHovering(false);
    clock.advance(1.99);
    EXPECT_TRUE(calls.isEmpty());
    clock.advance(0.01);
    EXPECT_EQ(calls, QStringList{"paste current"});
}

TEST_F(PickerWindow, TypingDisarmsTheIdlePasteForThisShowingOnly) {
    openPicker(true);
    m().setSearch(QStringLiteral("be"));
    clock.advance(5);
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_FALSE(picker->isIdlePasteArmed());
    // Leaving the picker does not bring it back; the next showing does.
    m().setHovering(true);
    m().setHovering(false);
    clock.advance(5);
    EXPECT_TRUE(calls.isEmpty());
    picker->show(true, 0);
    EXPECT_TRUE(picker->isIdleCountdownRunning());
}

TEST_F(PickerWindow, LoneShiftTapOpensTheChooserForTheSelection) {
    // Each row: the modifier changes (and key presses, -1) in order, with or without clips.
    struct Row {
        const char* name;
        QList<int> steps;
        bool withClips;
        bool opens;
        bool disarms;
    };
    const int down = -1;
    const QList<Row> rows{
        {"shift alone", {C::shift, 0}, true, true, true},
        {"held long, still a tap", {C::shift, 0}, true, true, true},
        {"with caps lock", {C::capsLock | C::shift, C::capsLock}, true, false, false},
        {"letter in between", {C::shift, down, 0}, true, false, true},
        {"released while ctrl held", {C::shift, C::shift | C::control, C::control, 0}, true, false, true},
        {"ctrl first", {C::control, C::control | C::shift, C::control, 0}, true, false, false},
        {"nothing selected", {C::shift, 0}, false, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        makePicker();
        if (row.withClips && store->items().isEmpty()) seed({"alpha", "beta"});
        if (!row.withClips) store->clear(false);
        picker->show(true, 0);
        for (int step : row.steps) {
            if (std::string(row.name).starts_with("held")) clock.advance(1.0);
            if (step == down)
                picker->handleKeyDown();
            else
                picker->handleModifierChange(C::Modifiers(step));
        }
        EXPECT_EQ(m().chooser().choices().has_value(), row.opens);
        EXPECT_EQ(!picker->isIdlePasteArmed(), row.disarms);
    }
}

TEST_F(PickerWindow, TheKeyMonitorReadsShiftFromThePanelsKeyEvents) {
    openPicker();
    QWindow* window = picker->panel()->windowHandle();
    ASSERT_NE(window, nullptr);
    // As X11 reports them: the state before the event (Qt turns the key's own bit over).
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Shift, Qt::ShiftModifier);
    QCoreApplication::sendEvent(window, &release);
    EXPECT_TRUE(m().chooser().choices().has_value());
    m().closeActionChooser();
    // Caps Lock on (the native lock bit) makes it no tap.
    QKeyEvent capsPress(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier, 0, 0, 0x2);
    QCoreApplication::sendEvent(window, &capsPress);
    QKeyEvent capsRelease(QEvent::KeyRelease, Qt::Key_Shift, Qt::ShiftModifier, 0, 0, 0x2);
    QCoreApplication::sendEvent(window, &capsRelease);
    EXPECT_FALSE(m().chooser().choices().has_value());
}

TEST_F(PickerWindow, TheRememberedWindowsNoticeDeliversAnothersIsIgnored) {
    openPicker();
    pick(QStringLiteral("beta"));
    EXPECT_FALSE(picker->isVisible());
    EXPECT_EQ(activationsOf(editor), 1);
    EXPECT_TRUE(calls.isEmpty());
    desktop.bringToFront(other);
    EXPECT_TRUE(calls.isEmpty());
    desktop.bringToFront(editor);
    EXPECT_EQ(calls, QStringList{"paste beta"});
    clock.advance(1);
    EXPECT_EQ(calls.size(), 1);
}

TEST_F(PickerWindow, TheFallbackTypesOnlyIntoTheRememberedWindow) {
    // It came forward without a notice: the delivery runs at 0.25 s and may paste.
    openPicker(false, 3);
    pick(QStringLiteral("beta"));
    desktop.frontmost = editor;
    clock.advance(0.249);
    EXPECT_TRUE(calls.isEmpty());
    clock.advance(0.001);
    clock.advance(0.05);
    EXPECT_EQ(calls, (QStringList{"delete 3", "paste beta"}));

    // Another window is in front at 0.25 s: nothing is erased and the delivery may not paste.
    calls.clear();
    picker->show(false, 3);
    pick(QStringLiteral("alpha"));
    desktop.bringToFront(other);
    clock.advance(0.25);
    EXPECT_EQ(calls, QStringList{"paste alpha [no paste: Text Editor]"});
}

TEST_F(PickerWindow, OfTwoDeliveriesOnlyTheSecondRuns) {
    openPicker();
    pick(QStringLiteral("beta"));
    picker->pasteCurrent();
    desktop.bringToFront(editor);
    clock.advance(1);
    EXPECT_EQ(calls, QStringList{"paste current"});
}

TEST_F(PickerWindow, TypedTriggerErasesOncePerShowingThenDeliversFiftyMsLater) {
    openPicker(true, 5);
    pick(QStringLiteral("beta"));
    desktop.bringToFront(editor);
    EXPECT_EQ(calls, QStringList{"delete 5"});
    clock.advance(0.049);
    EXPECT_EQ(calls, QStringList{"delete 5"});
    clock.advance(0.001);
    EXPECT_EQ(calls, (QStringList{"delete 5", "paste beta"}));
    // A further delivery before the next showing erases nothing.
    picker->pasteCurrent();
    desktop.bringToFront(editor);
    EXPECT_EQ(calls, (QStringList{"delete 5", "paste beta", "paste current"}));
    clock.advance(1);
    EXPECT_EQ(calls.size(), 3);
}

TEST_F(PickerWindow, WithoutAnOtherLiveProgramTheDeliveryRunsAtOnce) {
    struct Row {
        const char* name;
        std::optional<RunningApp> front;
        bool terminated;
    };
    const QList<Row> rows{{"no program in front", std::nullopt, false},
                          {"this program in front", own(), false},
                          {"terminated", editor, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        calls.clear();
        desktop.activationRequests.clear();
        desktop.terminatedPids.clear();
        makePicker();
        desktop.frontmost = row.front;
        openPicker(false, 5);
        if (row.terminated) desktop.terminatedPids = {editor.pid};
        pick(QStringLiteral("beta"));
        EXPECT_EQ(calls, QStringList{"paste beta"});
        EXPECT_TRUE(desktop.activationRequests.isEmpty());
    }
}

TEST_F(PickerWindow, ShownAgainOverItselfItKeepsTheWindowItWasOpenedOver) {
    openPicker();
    desktop.frontmost = own();
    picker->show(false, 0);
    ASSERT_TRUE(picker->previousApp());
    EXPECT_EQ(picker->previousApp()->window, editor.window);
    pick(QStringLiteral("beta"));
    EXPECT_EQ(activationsOf(editor), 1);
    desktop.bringToFront(editor);
    EXPECT_EQ(calls, QStringList{"paste beta"});

    // Once that program is gone, this one is what was in front: the pick lands at once.
    calls.clear();
    desktop.terminatedPids = {editor.pid};
    desktop.frontmost = own();
    picker->show(false, 0);
    EXPECT_EQ(picker->previousApp()->pid, QCoreApplication::applicationPid());
    pick(QStringLiteral("alpha"));
    EXPECT_EQ(calls, QStringList{"paste alpha"});
}

TEST_F(PickerWindow, TheCloseButtonHidesWithoutBringingAnythingBack) {
    openPicker(true);
    ASSERT_TRUE(picker->isMonitoring());
    picker->panel()->close();
    EXPECT_FALSE(picker->isVisible());
    EXPECT_FALSE(picker->isMonitoring());
    EXPECT_FALSE(picker->isIdleCountdownRunning());
    clock.advance(5);
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_TRUE(desktop.activationRequests.isEmpty());
    // Reopened, the picker starts afresh.
    m().setSearch(QStringLiteral("zzz"));
    picker->show(false, 0);
    EXPECT_TRUE(picker->isVisible());
    EXPECT_EQ(m().list().search(), QString());
}

TEST(PickerPlacement, SitsCentredAcrossAndEightPercentAboveTheMiddle) {
    struct Row {
        QRectF available;
        QPointF topLeft;
    };
    const QList<Row> rows{{QRectF(0, 0, 1920, 1080), QPointF(660, 233.6)},
                          {QRectF(1920, 30, 1280, 994), QPointF(2260, 30 + 497 - 220 - 79.52)}};
    for (const Row& row : rows) {
        const QPointF at = HistoryWindowController::placement(row.available, QSizeF(600, 440));
        EXPECT_NEAR(at.x(), row.topLeft.x(), 1e-9);
        EXPECT_NEAR(at.y(), row.topLeft.y(), 1e-9);
    }
}

}  // namespace
