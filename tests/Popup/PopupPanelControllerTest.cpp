#include "Popup/PopupPanelController.h"

#include "Actions/ActionRegistry.h"
#include "Platform/UserDefaults.h"
#include "support/PopupDoubles.h"
#include "support/ManualClock.h"

#include <QApplication>
#include <QBuffer>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

struct Invoked {
    ActionInvocation invocation;
    CopyEvent event;
};

class ControllerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        PopupPanelController::Environment env = popupDoubles(clock, defaults, &panel, &panelWidget);
        env.actionCatalogue = [this] { return catalogue; };
        env.runnableSequences = [this](const QList<TextAction>&) { return sequences; };
        env.writeOwnText = [this](const QString& t) { written << t; return true; };
        env.changeCount = [] { return qint64(77); };
        env.pointerLocation = [this] { return pointer; };
        env.screens = [this] { return screens; };
        env.watchOtherAppClicks = [this](std::function<void()> onClick) {
            otherAppClick = std::move(onClick);
            // The newest watch holds the slot: an older one ending leaves it.
            struct Watch : PopupPanelController::Subscription {
                ControllerFixture* fixture;
                int number;
                Watch(ControllerFixture* f, int n) : fixture(f), number(n) {}
                ~Watch() override {
                    if (fixture->watchesMade == number) fixture->otherAppClick = nullptr;
                }
            };
            return std::make_unique<Watch>(this, ++watchesMade);
        };
        env.hasModalWindow = [this] { return modal; };
        controller = std::make_unique<PopupPanelController>(std::move(env));
        PopupPanelController* c = controller.get();
        QObject::connect(c, &PopupPanelController::invokeRequested,
                         [this](const ActionInvocation& i, const CopyEvent& e) { invoked.append({i, e}); });
        QObject::connect(c, &PopupPanelController::sequenceInvokeRequested,
                         [this](const PopupModel::SequenceItem& s, const CopyEvent&, bool autoTriggered) {
                             invokedSequences.append({s.id(), autoTriggered});
                         });
        QObject::connect(c, &PopupPanelController::dismissed, [this] { ++dismissed; });
        QObject::connect(c, &PopupPanelController::removeFromHistoryRequested, [this](const QUuid& id) { removed << id; });
        QObject::connect(c, &PopupPanelController::promptRunRequested,
                         [this](const QString& p, const CopyEvent&) { prompts << p; });
        QObject::connect(c, &PopupPanelController::cancelRequested, [this] { ++cancelRequests; });
    }
    void TearDown() override {
        controller.reset();
    }

    static CopyEvent copy(const QString& text, bool rich = false) {
        CopyEvent e;
        e.text = text;
        e.changeCount = 5;
        e.hasRichText = rich;
        e.isTooLong = text.size() > CopyEvent::kTooLongCharacters;
        return e;
    }
    static ActionSequence sequence(const QString& name) {
        return ActionSequence{QUuid::createUuid(), name, {"fix", "translate"}};
    }
    QStringList actionIDs() const {
        QStringList ids;
        for (const auto& a : controller->model().actions()) ids << a.id;
        return ids;
    }
    PopupModel& model() { return controller->model(); }
    const TextAction& builtIn(const QString& id) {
        for (const auto& a : ActionRegistry::defaults())
            if (a.id == id) return a;
        throw std::runtime_error("no such action");
    }
    void finishFades() { clock.advance(0.2); }

    ManualClock clock;
    UserDefaults defaults;
    FakePopupPanel* panel = nullptr;
    QWidget panelWidget;
    QList<TextAction> catalogue = ActionRegistry::defaults();
    QList<std::pair<ActionSequence, QList<TextAction>>> sequences;
    QPointF pointer{500, 500};
    QList<PopupPlacement::Screen> screens{{QRectF(0, 0, 1600, 1000), QRectF(0, 0, 1600, 976)}};
    std::function<void()> otherAppClick;
    int watchesMade = 0;
    bool modal = false;
    std::unique_ptr<PopupPanelController> controller;

    QList<Invoked> invoked;
    QList<std::pair<QString, bool>> invokedSequences;
    int dismissed = 0;
    QList<QUuid> removed;
    QStringList prompts;
    QStringList written;
    int cancelRequests = 0;
};

}  // namespace

TEST_F(ControllerFixture, ShowPlacesThePopupAtThePointerAndFiltersRows) {
    controller->show(copy("hello"), QUuid::createUuid());
    EXPECT_TRUE(panel->visible);
    EXPECT_TRUE(model().phase().is(PopupPhase::actions));
    EXPECT_EQ(panel->frame(), QRectF(510, 488 - 120, 280, 120));  // fallback size before layout
    EXPECT_EQ(actionIDs(), QStringList({"translate", "fix", "organize"}));  // plain copy, no link
    EXPECT_TRUE(model().historyItemID());
    finishFades();
    EXPECT_DOUBLE_EQ(panel->alpha(), 0.95);

    controller->show(copy("rich", true));
    EXPECT_TRUE(actionIDs().contains("plain-text"));
    EXPECT_FALSE(model().historyItemID());

    controller->show(copy(QString(8001, 'x')));
    EXPECT_TRUE(model().phase().is(PopupPhase::tooLong));
    // The notice alone: no rows are worked out for a text that shows none.
    controller->show(copy(QStringLiteral("https://shop.org/?utm_x=1 ") + QString(50 << 20, 'x'), true));
    EXPECT_TRUE(model().phase().is(PopupPhase::tooLong));
    EXPECT_TRUE(actionIDs().isEmpty());
    EXPECT_TRUE(model().sequences().isEmpty());
}

TEST_F(ControllerFixture, DismissReportsOnceAndHidesAfterTheFade) {
    controller->show(copy("hello"));
    finishFades();
    controller->dismiss();
    controller->dismiss();  // still fading: the second is not reported
    EXPECT_EQ(dismissed, 1);
    EXPECT_FALSE(controller->currentEvent());
    finishFades();
    EXPECT_FALSE(panel->visible);
    controller->dismiss();
    EXPECT_EQ(dismissed, 1);
}

TEST_F(ControllerFixture, ShowRightAfterDismissKeepsThePanelIn) {
    controller->show(copy("one"));
    finishFades();
    controller->dismiss();
    clock.advance(0.05);
    controller->show(copy("two"));
    finishFades();
    EXPECT_TRUE(panel->visible);
    EXPECT_DOUBLE_EQ(panel->alpha(), 0.95);
    EXPECT_EQ(controller->currentEvent()->text, "two");
}

TEST_F(ControllerFixture, StayTimesPerPhase) {
    defaults.set("popupStaySeconds", 4.0);
    struct Case {
        const char* name;
        std::function<void()> show;
        double stay;
    };
    DictationTranscript transcript{"hi", {}, {}, 1};
    const QList<Case> cases = {
        {"actions", [&] { controller->show(copy("a")); }, 4},
        {"too long", [&] { controller->show(copy(QString(8001, 'x'))); }, 4},
        {"armed", [&] { controller->showArmed(copy("a"), builtIn("fix")); }, 4.5},
        {"image", [&] { controller->showImage(ImageCopyEvent{}); }, 4},
        {"install offer", [&] { controller->showActionInstallOffer("Tidy"); }, 8},
        {"notice", [&] { controller->showNotice("Something", false); }, 10},
        {"dictation save", [&] { controller->dismiss(); finishFades(); dismissed = 0; controller->showDictationSave(transcript, std::nullopt); }, 60},
        {"language choice", [&] { controller->showLanguageChoice({"German"}, [](auto) {}); }, 12},
    };
    for (const Case& c : cases) {
        c.show();
        clock.advance(c.stay - 0.05);
        EXPECT_TRUE(controller->hasTimeout()) << c.name;
        EXPECT_EQ(dismissed, 0) << c.name;
        clock.advance(0.1);
        EXPECT_FALSE(controller->hasTimeout()) << c.name;
        dismissed = 0;
    }
}

TEST_F(ControllerFixture, StayTimeClampAndFallbackComeFromTheSetting) {
    defaults.set("popupStaySeconds", 45);
    controller->show(copy("a"));
    clock.advance(29.9);
    EXPECT_EQ(dismissed, 0);
    clock.advance(0.2);
    EXPECT_EQ(dismissed, 1);

    defaults.set("popupStaySeconds", QStringLiteral("7"));
    controller->show(copy("a"));
    clock.advance(2.45);
    EXPECT_EQ(dismissed, 1);
    clock.advance(0.1);
    EXPECT_EQ(dismissed, 2);
}

TEST_F(ControllerFixture, ArmedDefaultRunsWhenLeftAlone) {
    // Plain Text is filtered out for a plain copy, yet it is armed and still runs.
    controller->showArmed(copy("plain"), builtIn("plain-text"));
    EXPECT_FALSE(actionIDs().contains("plain-text"));
    EXPECT_EQ(model().armedActionID(), QString("plain-text"));
    clock.advance(3.0);
    ASSERT_EQ(invoked.size(), 1);
    EXPECT_EQ(invoked[0].invocation.action.id, "plain-text");
    EXPECT_TRUE(invoked[0].invocation.autoTriggered);
    EXPECT_FALSE(invoked[0].invocation.language);
    EXPECT_FALSE(model().armedActionID());
}

TEST_F(ControllerFixture, ArmedDefaultDoesNotRunOnceTheUserChoseOrUsedKeys) {
    controller->showArmed(copy("a"), builtIn("fix"));
    Q_EMIT model().invokeRequested(ActionInvocation{builtIn("organize")});
    clock.advance(10);
    ASSERT_EQ(invoked.size(), 1);
    EXPECT_EQ(invoked[0].invocation.action.id, "organize");
    EXPECT_FALSE(invoked[0].invocation.autoTriggered);

    invoked.clear();
    controller->showArmed(copy("a"), builtIn("fix"));
    controller->movePopupSelection(1);
    clock.advance(10);
    EXPECT_TRUE(invoked.isEmpty());
    // A pointer exit re-arms the plain stay time, and the default runs after all.
    Q_EMIT model().pointerHoverChanged(false);
    clock.advance(2.5);
    ASSERT_EQ(invoked.size(), 1);
    EXPECT_TRUE(invoked[0].invocation.autoTriggered);
}

TEST_F(ControllerFixture, ArmedSequenceGetsARowAndReportsAutoTriggered) {
    const ActionSequence listed = sequence("Listed");
    sequences = {{listed, {builtIn("fix")}}};
    const ActionSequence other = sequence("Unlisted");
    controller->showArmedSequence(copy("a"), other, {builtIn("plain-text")});
    ASSERT_EQ(model().sequences().size(), 2);
    EXPECT_EQ(model().sequences().back().sequence.name, "Unlisted");
    controller->showArmedSequence(copy("a"), listed, {builtIn("fix")});
    EXPECT_EQ(model().sequences().size(), 1);  // no duplicate
    clock.advance(3.0);
    ASSERT_EQ(invokedSequences.size(), 1);
    EXPECT_TRUE(invokedSequences[0].second);

    controller->show(copy("a"));
    Q_EMIT model().sequenceInvokeRequested(model().sequences().front());
    ASSERT_EQ(invokedSequences.size(), 2);
    EXPECT_FALSE(invokedSequences[1].second);
}

TEST_F(ControllerFixture, TimeoutRulesPerPhase) {
    // Running too long: cancel, then the time-out failure in the corner for 10 s.
    controller->show(copy("a"));
    controller->beginRunning("Fix", "Ollama");
    controller->updatePartial("so far");
    EXPECT_EQ(model().phase(), PopupPhase(PopupPhase::Running{"Fix", "Ollama", "so far"}));
    clock.advance(120.1);
    EXPECT_EQ(cancelRequests, 1);
    EXPECT_EQ(model().phase(), PopupPhase(PopupPhase::Failed{"Timed out — the engine took too long"}));
    EXPECT_TRUE(controller->isCornerAnchored());
    EXPECT_EQ(panel->frame().right(), 1600 - 14);
    clock.advance(10.1);
    EXPECT_EQ(dismissed, 1);

    // Dictating: the stop callback, the popup stays.
    int stops = 0;
    QObject::connect(&model(), &PopupModel::dictationStopRequested, [&] { ++stops; });
    controller->showDictation();
    EXPECT_EQ(model().phase(), PopupPhase(PopupPhase::Dictating{QString("Preparing…"), std::nullopt, ""}));
    clock.advance(3600.1);
    EXPECT_EQ(stops, 1);
    EXPECT_TRUE(panel->visible);

    // Expanded result: nothing happens in any phase.
    controller->show(copy("a"));
    model().setResultExpanded(true);
    controller->scheduleTimeout(1);
    clock.advance(2);
    EXPECT_TRUE(panel->visible);
    EXPECT_EQ(dismissed, 1);
}

TEST_F(ControllerFixture, UpdatesOutsideTheirPhaseAreIgnored) {
    controller->show(copy("a"));
    PopupPhase::Done done;
    done.engine = "Ollama";
    model().setPhase(done);
    controller->updatePartial("late");
    controller->updateDictationPartial("late");
    EXPECT_EQ(model().phase(), PopupPhase(done));
}

TEST_F(ControllerFixture, FailWhileHiddenStaysHidden) {
    controller->fail(QString(100, 'x'));
    EXPECT_FALSE(panel->visible);
    EXPECT_NEAR(model().popupWidth(), 284.67, 0.01);
    clock.advance(10.1);
    EXPECT_FALSE(panel->visible);
    EXPECT_EQ(dismissed, 0);
}

TEST_F(ControllerFixture, HoverRulesPerPhase) {
    // Failed: entering and leaving both restart 10 s.
    controller->showNotice("Oops", false);
    clock.advance(9);
    Q_EMIT model().pointerHoverChanged(true);
    clock.advance(9);
    EXPECT_EQ(dismissed, 0);
    Q_EMIT model().pointerHoverChanged(false);
    clock.advance(9.9);
    EXPECT_EQ(dismissed, 0);
    clock.advance(0.2);
    EXPECT_EQ(dismissed, 1);

    struct Case {
        const char* name;
        PopupPhase phase;
        bool enterStops;                 // entering stops the timer
        std::optional<double> leaveStay; // leaving re-arms this, or nothing
    };
    PopupPhase::Done plain;
    PopupPhase::Done withText;
    withText.resultText = "result";
    const QList<Case> cases = {
        {"actions", PopupPhase::Actions{}, true, 2.5},
        {"image actions", PopupPhase::ImageActions{}, true, 2.5},
        {"language", PopupPhase::LanguageChoice{{"German"}}, true, 12},
        {"prompt", PopupPhase::PromptInput{}, true, std::nullopt},
        {"done plain", plain, true, 1.4},
        {"done with text", withText, true, 5},
        {"saved", PopupPhase::Saved{"Desktop", "/tmp/x.png"}, false, 4},
        {"install offer", PopupPhase::ActionInstallOffer{"Tidy"}, true, 8},
        {"dictation save", PopupPhase::DictationSave{}, true, 60},
    };
    for (const Case& c : cases) {
        controller->show(copy("a"));
        model().setPhase(c.phase);
        Q_EMIT model().pointerHoverChanged(true);
        EXPECT_EQ(!controller->hasTimeout(), c.enterStops) << c.name;
        controller->scheduleTimeout(1000);
        Q_EMIT model().pointerHoverChanged(false);
        if (c.leaveStay) {
            clock.advance(*c.leaveStay - 0.05);
            EXPECT_TRUE(controller->hasTimeout()) << c.name;
            clock.advance(0.1);
            EXPECT_FALSE(controller->hasTimeout()) << c.name;
        } else {
            clock.advance(999);
            EXPECT_TRUE(controller->hasTimeout()) << c.name;  // the earlier timer still runs
        }
    }

    // Running ignores the pointer.
    controller->show(copy("a"));
    controller->beginRunning("Fix", "");
    Q_EMIT model().pointerHoverChanged(true);
    EXPECT_TRUE(controller->hasTimeout());
}

TEST_F(ControllerFixture, OutsideClicks) {
    controller->show(copy("a"));
    ASSERT_TRUE(otherAppClick);
    otherAppClick();
    QCoreApplication::processEvents();
    EXPECT_EQ(dismissed, 1);
    EXPECT_FALSE(otherAppClick);  // the watch ends with the popup

    // Not while an action runs, nor under a modal window.
    controller->show(copy("a"));
    controller->beginRunning("Fix", "");
    otherAppClick();
    QCoreApplication::processEvents();
    EXPECT_EQ(dismissed, 1);
    controller->show(copy("a"));
    modal = true;
    otherAppClick();
    QCoreApplication::processEvents();
    EXPECT_EQ(dismissed, 1);
    modal = false;

    // In-app clicks: the popup's own window and file dialogs keep it; other windows dismiss.
    panelWidget.resize(100, 100);
    panelWidget.show();
    QFileDialog dialog;
    dialog.show();
    QWidget other;
    other.resize(100, 100);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    QTest::mouseClick(panelWidget.windowHandle(), Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseClick(dialog.windowHandle(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(dismissed, 1);
    QTest::mouseClick(other.windowHandle(), Qt::RightButton, {}, QPoint(10, 10));
    EXPECT_EQ(dismissed, 2);
}

// The next copy's popup gets a watch of its own: a click the old watch passed on just
// before (the click that made that copy) does not dismiss it; the new watch's clicks do.
TEST_F(ControllerFixture, AClickFromThePreviousPopupsWatchKeepsTheNextPopup) {
    controller->show(copy("a"));
    ASSERT_TRUE(otherAppClick);
    const std::function<void()> oldWatch = otherAppClick;
    oldWatch();  // handed on, checked on a later turn of the event loop
    controller->show(copy("b"));
    ASSERT_TRUE(otherAppClick);
    QCoreApplication::processEvents();
    EXPECT_EQ(dismissed, 0);
    otherAppClick();
    QCoreApplication::processEvents();
    EXPECT_EQ(dismissed, 1);
}

TEST_F(ControllerFixture, KeyboardRowNavigation) {
    const ActionSequence seq = sequence("Chain");
    sequences = {{seq, {builtIn("fix")}}};
    const QUuid clip = QUuid::createUuid();
    controller->show(copy("a"), clip);
    // Rows: translate, fix, organize, sequence, prompt, remove.
    controller->movePopupSelection(1);
    EXPECT_EQ(model().selectedRowID(), QString("translate"));
    EXPECT_FALSE(controller->hasTimeout());
    controller->movePopupSelection(-1);
    EXPECT_EQ(model().selectedRowID(), QString("translate"));  // no wrap-around
    model().setSelectedRowID(std::nullopt);
    controller->movePopupSelection(-1);
    EXPECT_EQ(model().selectedRowID(), QString("remove-from-history"));
    controller->movePopupSelection(1);
    EXPECT_EQ(model().selectedRowID(), QString("remove-from-history"));
    controller->movePopupSelection(-1);
    EXPECT_EQ(model().selectedRowID(), QString("adhoc-prompt-row"));
    controller->movePopupSelection(-1);
    EXPECT_EQ(model().selectedRowID(), "sequence-" + seq.id.toString(QUuid::WithoutBraces).toUpper());

    // Selecting Translate unfolds its languages and selects the first; down walks them.
    model().setSelectedRowID(QString("translate"));
    EXPECT_TRUE(controller->activatePopupSelection());
    EXPECT_EQ(model().expandedActionID(), QString("translate"));
    EXPECT_EQ(model().selectedRowID(), QString("translate::English"));
    controller->movePopupSelection(1);
    EXPECT_EQ(model().selectedRowID(), QString("translate::Spanish"));
    controller->movePopupSelection(-1);
    controller->movePopupSelection(-1);
    EXPECT_EQ(model().selectedRowID(), QString("translate"));
    EXPECT_TRUE(controller->activatePopupSelection());  // collapses, selection stays
    EXPECT_FALSE(model().expandedActionID());
    EXPECT_EQ(model().selectedRowID(), QString("translate"));
    EXPECT_TRUE(invoked.isEmpty());

    // A language row runs the action with that language.
    controller->activatePopupSelection();
    controller->movePopupSelection(1);
    EXPECT_TRUE(controller->activatePopupSelection());
    ASSERT_EQ(invoked.size(), 1);
    EXPECT_EQ(invoked[0].invocation.language, QString("Spanish"));
    EXPECT_FALSE(invoked[0].invocation.autoTriggered);
}

TEST_F(ControllerFixture, SelectWithNothingSelectedChangesNothing) {
    controller->show(copy("a"));
    EXPECT_FALSE(controller->activatePopupSelection());
    EXPECT_TRUE(controller->hasTimeout());
    model().setSelectedRowID(QString("gone"));
    EXPECT_FALSE(controller->activatePopupSelection());
    EXPECT_TRUE(controller->hasTimeout());
}

TEST_F(ControllerFixture, RemoveFromHistoryConfirmsInTheCorner) {
    const QUuid clip = QUuid::createUuid();
    controller->show(copy("a"), clip);
    model().setSelectedRowID(QString("remove-from-history"));
    EXPECT_TRUE(controller->activatePopupSelection());
    EXPECT_EQ(removed, QList<QUuid>{clip});
    EXPECT_FALSE(model().historyItemID());
    const auto* done = model().phase().as<PopupPhase::Done>();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->label, QString("Removed from History"));
    EXPECT_EQ(done->engine, "Quillory");
    EXPECT_EQ(panel->frame().right(), 1600 - 14);
    EXPECT_EQ(panel->frame().bottom(), 976 - 14);  // y-up: bottom() is the top edge
    clock.advance(1.35);
    EXPECT_EQ(dismissed, 0);
    clock.advance(0.1);
    EXPECT_EQ(dismissed, 1);
}

TEST_F(ControllerFixture, PromptInput) {
    controller->showArmed(copy("a"), builtIn("fix"));
    model().setSelectedRowID(QString("adhoc-prompt-row"));
    EXPECT_TRUE(controller->activatePopupSelection());
    EXPECT_TRUE(model().phase().is(PopupPhase::promptInput));
    EXPECT_TRUE(panel->key);
    EXPECT_FALSE(controller->hasTimeout());
    EXPECT_FALSE(controller->armedAction());

    Q_EMIT model().promptRunRequested("  make it shorter ");
    EXPECT_EQ(prompts, QStringList{"  make it shorter "});
    EXPECT_FALSE(panel->key);
    EXPECT_FALSE(panel->keyboard);

    // A blank prompt closes the field like its cancel control: no focus or popup left behind.
    Q_EMIT model().promptInputRequested();
    EXPECT_TRUE(panel->key);
    Q_EMIT model().promptRunRequested("   ");
    EXPECT_EQ(prompts.size(), 1);
    EXPECT_FALSE(panel->key);
    EXPECT_EQ(dismissed, 1);

    // Blank in either sense: tabs, line breaks (pasted into the field) or a mix.
    int expectedDismissals = 1;
    for (const char* blank : {"\t", "\n", "\n\n", " \r\n\t "}) {
        controller->show(copy("a"));
        Q_EMIT model().promptInputRequested();
        ASSERT_TRUE(model().phase().is(PopupPhase::promptInput)) << blank;
        Q_EMIT model().promptRunRequested(QString::fromLatin1(blank));
        EXPECT_EQ(prompts.size(), 1) << "ran " << blank;
        EXPECT_FALSE(panel->key) << "left keyed in the prompt field";
        EXPECT_EQ(dismissed, ++expectedDismissals);
    }

    // No copy, no prompt.
    controller->showNotice("x", false);
    controller->enterPromptInput();
    EXPECT_FALSE(model().phase().is(PopupPhase::promptInput));
}

TEST_F(ControllerFixture, CommandsWithoutACopyReportNothing) {
    controller->show(copy("a"));
    controller->dismiss();
    Q_EMIT model().invokeRequested(ActionInvocation{builtIn("fix")});
    PopupModel::SequenceItem item{sequence("S"), {builtIn("fix")}};
    Q_EMIT model().sequenceInvokeRequested(item);
    EXPECT_TRUE(invoked.isEmpty());
    EXPECT_TRUE(invokedSequences.isEmpty());
}

TEST_F(ControllerFixture, ChainFromAnImageResult) {
    TextAction ocrAction;
    ocrAction.id = "custom-ocr";
    ocrAction.title = "Summarize text";
    ocrAction.imageSource = ImageSource::ocr;
    TextAction colorAction = ocrAction;
    colorAction.id = "custom-colors";
    colorAction.imageSource = ImageSource::colors;
    catalogue << ocrAction << colorAction;

    controller->showImage(ImageCopyEvent{});
    EXPECT_EQ(model().imageChainActions().size(), 2);
    PopupPhase::Done colours;
    colours.engine = "Quillory";
    colours.chainSource = ImageSource::colors;  // no text: nothing to chain
    model().setPhase(colours);
    Q_EMIT model().chainFromResultRequested();
    EXPECT_TRUE(model().phase().is(PopupPhase::done));

    PopupPhase::Done text;
    text.engine = "Quillory";
    text.resultText = "recognised words";
    text.chainSource = ImageSource::ocr;
    model().setPhase(text);
    Q_EMIT model().chainFromResultRequested();
    EXPECT_TRUE(model().phase().is(PopupPhase::actions));
    EXPECT_EQ(controller->context(), PopupTriggerContext::chain);
    EXPECT_FALSE(controller->currentImageEvent());
    ASSERT_TRUE(controller->currentEvent());
    EXPECT_EQ(controller->currentEvent()->text, "recognised words");
    EXPECT_EQ(controller->currentEvent()->changeCount, 77);
    EXPECT_EQ(actionIDs(), QStringList({"translate", "fix", "organize", "custom-ocr"}));
    // Chained actions stay 12 s, also after the pointer leaves.
    Q_EMIT model().pointerHoverChanged(false);
    clock.advance(11.9);
    EXPECT_EQ(dismissed, 0);
    clock.advance(0.2);
    EXPECT_EQ(dismissed, 1);

    controller->show(copy("next copy"));
    EXPECT_EQ(controller->context(), PopupTriggerContext::copy);
}

TEST_F(ControllerFixture, RestoreOriginalWritesAndConfirms) {
    controller->show(copy("a"));
    Q_EMIT model().restoreOriginalRequested("the original");
    EXPECT_EQ(written, QStringList{"the original"});
    const auto* done = model().phase().as<PopupPhase::Done>();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->label, QString("Original copy restored"));
    EXPECT_TRUE(controller->isCornerAnchored());
    clock.advance(1.45);
    EXPECT_EQ(dismissed, 1);
}

TEST_F(ControllerFixture, LanguageChoiceIsAnsweredOnce) {
    QList<std::optional<QString>> answers;
    controller->showLanguageChoice({"German", "French"}, [&](std::optional<QString> a) { answers << a; });
    EXPECT_EQ(model().phase(), PopupPhase(PopupPhase::LanguageChoice{{"German", "French"}}));
    Q_EMIT model().languageRequested("French");
    controller->dismiss();
    EXPECT_EQ(answers, (QList<std::optional<QString>>{QString("French")}));

    // Replaced by a copy before a choice: answered with none.
    answers.clear();
    controller->showLanguageChoice({"German"}, [&](std::optional<QString> a) { answers << a; });
    controller->show(copy("b"));
    EXPECT_EQ(answers, (QList<std::optional<QString>>{std::nullopt}));

    // Dismissing a hidden popup still answers and clears the armed default.
    answers.clear();
    controller->showLanguageChoice({"German"}, [&](std::optional<QString> a) { answers << a; });
    controller->dismiss();
    finishFades();
    const int before = dismissed;
    controller->showLanguageChoice({"German"}, [&](std::optional<QString> a) { answers << a; });
    panel->visible = false;
    controller->dismiss();
    EXPECT_EQ(dismissed, before);
    EXPECT_EQ(answers.size(), 2);
}

TEST_F(ControllerFixture, ResultExpansionAndHandResizing) {
    controller->show(copy("a"));
    PopupPhase::Done done;
    done.resultText = "long result";
    model().setPhase(done);
    model().setResultExpanded(true);
    Q_EMIT model().resultExpansionToggled(true);
    EXPECT_FALSE(controller->hasTimeout());
    EXPECT_TRUE(panel->resizable);
    EXPECT_EQ(panel->minimumSize, QSizeF(280, 120));
    EXPECT_EQ(panel->maximumSize, QSizeF(800, 120));

    // The user drags the width: the anchor and the width follow.
    panel->liveResize = true;
    panel->setFrame(QRectF(510, 368, 420, 120));
    EXPECT_EQ(model().popupWidth(), 420);
    EXPECT_EQ(controller->topLeft(), QPointF(510, 488));
    panel->liveResize = false;

    model().setResultExpanded(false);
    Q_EMIT model().resultExpansionToggled(false);
    EXPECT_FALSE(panel->resizable);
    clock.advance(4.9);
    EXPECT_EQ(dismissed, 0);
    clock.advance(0.2);
    EXPECT_EQ(dismissed, 1);
}

TEST_F(ControllerFixture, ContentSizeChangesRefitWhileVisible) {
    controller->contentSizeChanged(QSizeF(300, 200));  // hidden: nothing
    EXPECT_EQ(panel->frame().size(), QSizeF(280, 120));
    controller->show(copy("a"));
    controller->contentSizeChanged(QSizeF(300, 200));
    EXPECT_EQ(panel->frame(), QRectF(510, 288, 300, 200));
    controller->contentSizeChanged(QSizeF(1, 500));
    EXPECT_EQ(panel->frame().size(), QSizeF(300, 200));
}

TEST_F(ControllerFixture, DictationSaveStaysInPlaceWhenVisible) {
    controller->showDictation();
    pointer = QPointF(100, 900);
    controller->showDictationSave(DictationTranscript{"hello"}, QString("note"));
    EXPECT_EQ(panel->frame().topLeft(), QPointF(510, 368));
    EXPECT_TRUE(model().phase().is(PopupPhase::dictationSave));
    controller->dismiss();
    finishFades();
    controller->showDictationSave(DictationTranscript{"hello"}, std::nullopt);
    EXPECT_EQ(panel->frame().topLeft(), QPointF(110, 888 - 120));
}

TEST_F(ControllerFixture, ImageCopyThumbnailAndQuickSaveFolder) {
    QImage image(400, 200, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    QTemporaryDir folder;
    defaults.set("lastImageSaveFolder", folder.path());

    controller->showImage(ImageCopyEvent{png, 3, {}, {}});
    EXPECT_TRUE(model().phase().is(PopupPhase::imageActions));
    ASSERT_TRUE(model().imageThumbnail);
    EXPECT_EQ(model().imageThumbnail->size(), QSize(128, 64));
    ASSERT_TRUE(model().lastSaveFolder);
    EXPECT_EQ(model().lastSaveFolder->path, folder.path());
    EXPECT_FALSE(controller->currentEvent());
    clock.advance(2.6);  // image actions time out into a dismiss
    EXPECT_EQ(dismissed, 1);
    finishFades();
    EXPECT_FALSE(model().imageThumbnail);

    defaults.set("lastImageSaveFolder", folder.path() + "/missing");
    controller->showImage(ImageCopyEvent{"not an image", 4, {}, {}});
    EXPECT_FALSE(model().imageThumbnail);
    EXPECT_FALSE(model().lastSaveFolder);
}

// Nothing stands in for a collaborator left out: the controller refuses to be built and names
// the missing one.
TEST(PopupPanelControllerConstruction, EveryCollaboratorIsRequired) {
    ManualClock clock;
    UserDefaults defaults;
    using Env = PopupPanelController::Environment;
    struct Case {
        const char* slot;
        std::function<void(Env&)> leaveOut;
    };
    const QList<Case> cases = {
        {"clock", [](Env& e) { e.clock = nullptr; }},
        {"defaults", [](Env& e) { e.defaults = nullptr; }},
        {"popup window factory", [](Env& e) { e.makeWindow = nullptr; }},
        {"popup panel", [](Env& e) { e.makeWindow = [](PopupModel&, std::function<void()>) { return PopupWindow{}; }; }},
        {"action catalogue", [](Env& e) { e.actionCatalogue = nullptr; }},
        {"runnable sequences", [](Env& e) { e.runnableSequences = nullptr; }},
        {"clipboard writer", [](Env& e) { e.writeOwnText = nullptr; }},
        {"clipboard change count", [](Env& e) { e.changeCount = nullptr; }},
        {"pointer location", [](Env& e) { e.pointerLocation = nullptr; }},
        {"screen list", [](Env& e) { e.screens = nullptr; }},
        {"watch of other programs' clicks", [](Env& e) { e.watchOtherAppClicks = nullptr; }},
        {"modal window test", [](Env& e) { e.hasModalWindow = nullptr; }},
    };
    for (const Case& c : cases) {
        Env env = popupDoubles(clock, defaults);
        c.leaveOut(env);
        try {
            PopupPanelController controller(std::move(env));
            ADD_FAILURE() << "built without its " << c.slot;
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(std::string(error.what()), std::string("no ") + c.slot + " was handed in");
        }
    }
}
