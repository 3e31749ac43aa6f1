#include "Actions/ActionSequenceStore.h"
#include "Actions/CustomActionStore.h"
#include "Onboarding/OnboardingModel.h"
#include "Platform/DisplaySession.h"
#include "Base/AtomicFile.h"
#include "Platform/UserDefaults.h"

#include "support/FakeTourLocalModel.h"
#include "support/ManualClock.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

using State = MLXModelStore::State;


struct Tour {
    QTemporaryDir dir;
    UserDefaults defaults;
    ActionSequenceStore sequences{defaults, dir.filePath(QStringLiteral("action-sequences.json"))};
    CustomActionStore store{sequences, defaults, dir.filePath(QStringLiteral("custom-actions.json"))};
    ManualClock clock;
    FakeTourLocalModel model;
    bool trusted = false;
    int triggerCalls = 0;
    QStringList copies;
    int finishes = 0;

    OnboardingModel::Services services() {
        OnboardingModel::Services s;
        s.defaults = &defaults;
        s.actions = &store;
        s.localModel = &model;
        s.clock = &clock;
        s.accessibilityTrusted = [this] { return trusted; };
        s.requestAccessibility = [] { return QStringLiteral("the X server lacks XTEST"); };
        return s;
    }
    std::unique_ptr<OnboardingModel> make(int startPage = 0, bool withCallbacks = true) {
        if (!withCallbacks) return std::make_unique<OnboardingModel>(services(), nullptr, nullptr, nullptr, startPage);
        return std::make_unique<OnboardingModel>(
            services(), [this] { ++finishes; }, [this] { ++triggerCalls; },
            [this](const QString& text) { copies.append(text); }, startPage);
    }
};

}  // namespace

TEST(OnboardingFlow, SevenPagesBackAndNextThenGetStarted) {
    Tour t;
    auto view = t.make();
    EXPECT_EQ(view->page(), 0);
    EXPECT_FALSE(view->canGoBack());
    view->back();
    EXPECT_EQ(view->page(), 0);
    for (int page = 0; page < 6; ++page) {
        EXPECT_EQ(view->page(), page);
        EXPECT_EQ(view->forwardTitle(), QStringLiteral("Next"));
        view->forward();
    }
    EXPECT_EQ(view->page(), 6);
    EXPECT_TRUE(view->canGoBack());
    EXPECT_EQ(view->forwardTitle(), QStringLiteral("Get Started"));
    view->forward();
    EXPECT_EQ(view->page(), 6);
    EXPECT_EQ(t.finishes, 1);
    view->back();
    EXPECT_EQ(view->page(), 5);

    auto last = t.make(6);
    EXPECT_EQ(last->page(), 6);
    EXPECT_TRUE(last->canGoBack());
    EXPECT_EQ(last->forwardTitle(), QStringLiteral("Get Started"));

    // Without a finish callback "Get Started" does nothing.
    auto bare = t.make(6, false);
    bare->forward();
    EXPECT_EQ(bare->page(), 6);
}

TEST(OnboardingTryIt, EachPressCopiesTheSampleAndTheTitleSaysSo) {
    Tour t;
    auto view = t.make(1);
    EXPECT_EQ(view->tryCopyTitle(), QStringLiteral("Copy Sample Text"));
    view->tryCopy();
    view->tryCopy();
    EXPECT_EQ(t.copies, (QStringList{QStringLiteral("teh quick brwon fox jumpd over the lazey dog"),
                                     QStringLiteral("teh quick brwon fox jumpd over the lazey dog")}));
    EXPECT_EQ(view->tryCopyTitle(), QStringLiteral("Copied — watch your cursor!"));
    view->next();
    view->back();
    EXPECT_EQ(view->tryCopyTitle(), QStringLiteral("Copied — watch your cursor!"));

    auto bare = t.make(1, false);
    bare->tryCopy();
    EXPECT_EQ(bare->tryCopyTitle(), QStringLiteral("Copied — watch your cursor!"));
    EXPECT_EQ(t.copies.size(), 2);
}

TEST(OnboardingCustomAction, TheFormCreatesTrimmedActionsAndOnlyWhenBothFieldsHoldText) {
    struct Case {
        const char* name;
        const char* instructions;
        bool enabled;
        const char* created;  // nullptr: nothing stored
    };
    const Case cases[] = {
        {"  Tone  ", "\n\nBe warm\n", true, "Tone"},
        {"   ", "Be warm", false, nullptr},
        {"\t", "Be warm", false, nullptr},
        {"Tone", "\n\n", true, nullptr},  // the button's test removes spaces and tabs only
        {"Tone", "", false, nullptr},
    };
    for (const Case& c : cases) {
        Tour t;
        auto view = t.make(3);
        view->setActionName(QString::fromUtf8(c.name));
        view->setActionInstructions(QString::fromUtf8(c.instructions));
        EXPECT_EQ(view->canCreateAction(), c.enabled) << c.name << "|" << c.instructions;
        view->createAction();
        if (!c.created) {
            EXPECT_TRUE(t.store.actions().isEmpty()) << c.name;
            EXPECT_FALSE(view->createdActionName()) << c.name;
            continue;
        }
        ASSERT_EQ(t.store.actions().size(), 1);
        EXPECT_EQ(t.store.actions()[0].name, QString::fromUtf8(c.created));
        EXPECT_EQ(t.store.actions()[0].prompt, QStringLiteral("Be warm"));
        EXPECT_EQ(view->createdActionName(), QString::fromUtf8(c.created));
        // The file holds it, not only the list.
        CustomActionStore reread(t.sequences, t.defaults, t.dir.filePath(QStringLiteral("custom-actions.json")));
        ASSERT_EQ(reread.actions().size(), 1);
        EXPECT_EQ(reread.actions()[0].prompt, QStringLiteral("Be warm"));
    }
}

TEST(OnboardingCustomAction, ASecondActionOfTheSameNameAndCreateAnother) {
    Tour t;
    auto view = t.make(3);
    view->setActionName(QStringLiteral("Tone"));
    view->setActionInstructions(QStringLiteral("Be warm"));
    view->createAction();
    view->next();
    view->back();
    EXPECT_EQ(view->createdActionName(), QStringLiteral("Tone"));
    EXPECT_EQ(view->actionName(), QStringLiteral("Tone")) << "the fields keep their text";
    view->resetActionForm();
    EXPECT_EQ(view->actionName(), QString());
    EXPECT_EQ(view->actionInstructions(), QString());
    EXPECT_FALSE(view->createdActionName());
    EXPECT_FALSE(view->canCreateAction());
    view->setActionName(QStringLiteral("Tone"));
    view->setActionInstructions(QStringLiteral("Be warmer"));
    view->createAction();
    ASSERT_EQ(t.store.actions().size(), 2);
    EXPECT_NE(t.store.actions()[0].id, t.store.actions()[1].id);
    EXPECT_EQ(t.store.actions()[1].prompt, QStringLiteral("Be warmer"));
}

TEST(OnboardingCustomAction, AFailedSaveIsShownInsteadOfTheConfirmation) {
    Tour t;
    // A regular file where the store's folder should be: nothing can be written below it.
    QFile blocker(t.dir.filePath(QStringLiteral("blocked")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    CustomActionStore failing(t.sequences, t.defaults, t.dir.filePath(QStringLiteral("blocked/custom-actions.json")));
    OnboardingModel::Services services = t.services();
    services.actions = &failing;
    OnboardingModel view(services, nullptr, nullptr, nullptr, 3);
    view.setActionName(QStringLiteral("Tone"));
    view.setActionInstructions(QStringLiteral("Be warm"));
    view.createAction();
    EXPECT_FALSE(view.createdActionName());
    EXPECT_TRUE(view.saveFailure().startsWith(QStringLiteral("Couldn’t save “Tone” — "))) << view.saveFailure().toStdString();
    EXPECT_GT(view.saveFailure().size(), QStringLiteral("Couldn’t save “Tone” — ").size()) << "the reason follows";
    EXPECT_EQ(view.actionName(), QStringLiteral("Tone")) << "the form stays";
    EXPECT_TRUE(failing.actions().isEmpty()) << "an action that was not saved is not offered either";

    // The cause goes away; Create again makes exactly one action, on disk.
    ASSERT_TRUE(QFile::remove(t.dir.filePath(QStringLiteral("blocked"))));
    view.createAction();
    EXPECT_EQ(view.createdActionName(), QStringLiteral("Tone"));
    EXPECT_TRUE(view.saveFailure().isEmpty());
    ASSERT_EQ(failing.actions().size(), 1);
    const QByteArray saved = AtomicFile::read(t.dir.filePath(QStringLiteral("blocked/custom-actions.json")));
    EXPECT_EQ(saved.count("\"name\""), 1) << saved.toStdString();
    EXPECT_EQ(CustomActionStore(t.sequences, t.defaults, t.dir.filePath(QStringLiteral("blocked/custom-actions.json"))).actions().size(), 1);
}

TEST(OnboardingLocalModel, TheControlFollowsTheStoreAndStartsOneDownload) {
    Tour t;
    auto view = t.make(4);
    EXPECT_EQ(t.model.refreshes, 0);
    int changes = 0;
    QObject::connect(view.get(), &OnboardingModel::changed, [&] { ++changes; });
    view->next();
    EXPECT_EQ(t.model.refreshes, 1) << "each visit refreshes the store";

    using K = OnboardingModel::ModelControl::Kind;
    EXPECT_EQ(view->modelControl().kind, K::download);
    EXPECT_EQ(view->modelControl().title, QStringLiteral("Download in the Background — 2.3 GB"));

    t.model.set(State::failed(QStringLiteral("The hub answered 503.")));
    EXPECT_EQ(view->modelControl().kind, K::failed);
    EXPECT_EQ(view->modelControl().title, QStringLiteral("The hub answered 503."));
    view->downloadModel();  // "Try Again", twice quickly
    view->downloadModel();
    EXPECT_EQ(t.model.downloads, 1);

    t.model.set(State::downloading(42));
    const auto progress = view->modelControl();
    EXPECT_EQ(progress.kind, K::progress);
    EXPECT_EQ(progress.percent, 42);
    EXPECT_EQ(progress.title, QStringLiteral("42%"));
    EXPECT_EQ(progress.caption, QStringLiteral("Downloading — feel free to continue; it keeps going in the background."));
    view->next();
    view->back();
    EXPECT_EQ(view->modelControl().title, QStringLiteral("42%")) << "coming back keeps the percent";
    EXPECT_EQ(t.model.downloads, 1) << "nor restarts it";

    t.model.size = 2'300'000'000;
    t.model.set(State::ready());
    EXPECT_EQ(view->modelControl().kind, K::ready);
    EXPECT_EQ(view->modelControl().title, QStringLiteral("Ready — 2.3 GB on this computer"));
    EXPECT_GT(changes, 3) << "the window redraws on every store change";

    EXPECT_EQ(view->modelUnavailableReason(), std::nullopt);
    t.model.reason = QStringLiteral("this processor lacks AVX2");
    EXPECT_EQ(view->modelUnavailableReason(), QStringLiteral("this processor lacks AVX2"));
}

TEST(OnboardingSetup, ThePasteTriggerDefaultIsStoredAndAppliedOnce) {
    {
        Tour t;
        auto view = t.make(5);
        EXPECT_FALSE(t.defaults.contains(QStringLiteral("historyPasteShortcut"))) << "not before page 6";
        view->next();
        EXPECT_EQ(t.defaults.string(QStringLiteral("historyPasteShortcut")), QStringLiteral("opt-v"));
        EXPECT_EQ(view->pasteTrigger(), QStringLiteral("opt-v"));
        EXPECT_EQ(t.triggerCalls, 1);
        EXPECT_FALSE(t.defaults.contains(QStringLiteral("actionsCopyShortcut"))) << "the copy trigger is never written by showing";
        EXPECT_EQ(view->copyTrigger(), QStringLiteral("cmd-c"));
        view->back();
        view->next();
        EXPECT_EQ(t.triggerCalls, 1) << "a stored value is left alone";
    }
    {
        Tour t;
        t.defaults.set(QStringLiteral("historyPasteShortcut"), QStringLiteral("off"));
        auto view = t.make(6);
        EXPECT_EQ(view->pasteTrigger(), QStringLiteral("off"));
        EXPECT_EQ(t.triggerCalls, 0);
    }
}

TEST(OnboardingSetup, PickingAnotherSegmentStoresItAndAppliesItOnce) {
    Tour t;
    auto view = t.make(6);
    const int afterShow = t.triggerCalls;
    view->pickCopyTrigger(QStringLiteral("cmd-c"));  // already shown as selected
    view->pickPasteTrigger(QStringLiteral("opt-v"));
    EXPECT_EQ(t.triggerCalls, afterShow);
    EXPECT_FALSE(t.defaults.contains(QStringLiteral("actionsCopyShortcut")));
    view->pickCopyTrigger(QStringLiteral("opt-c"));
    EXPECT_EQ(t.defaults.string(QStringLiteral("actionsCopyShortcut")), QStringLiteral("opt-c"));
    EXPECT_EQ(t.triggerCalls, afterShow + 1);
    view->pickPasteTrigger(QStringLiteral("off"));
    EXPECT_EQ(t.defaults.string(QStringLiteral("historyPasteShortcut")), QStringLiteral("off"));
    EXPECT_EQ(t.triggerCalls, afterShow + 2);

    // Without the callback a pick only stores.
    auto bare = t.make(6, false);
    bare->pickCopyTrigger(QStringLiteral("ctrl-c"));
    EXPECT_EQ(t.defaults.string(QStringLiteral("actionsCopyShortcut")), QStringLiteral("ctrl-c"));
}

TEST(OnboardingSetup, TheSegmentsAreLabelledWithThisDesktopsKeys) {
    // The one key-label function names the "ctrl" modifier as Qt does on Linux: Meta.
    const OnboardingModel::TriggerOptions copy{{"off", "Off"}, {"cmd-c", "Ctrl+C"}, {"opt-c", "Alt+C"}, {"ctrl-c", "Super+C"}};
    const OnboardingModel::TriggerOptions paste{{"off", "Off"}, {"cmd-v", "Ctrl+V"}, {"opt-v", "Alt+V"}, {"ctrl-v", "Super+V"}};
    EXPECT_EQ(OnboardingModel::copyTriggerOptions(), copy);
    EXPECT_EQ(OnboardingModel::pasteTriggerOptions(), paste);
}

TEST(OnboardingSetup, PermissionsArePolledEveryOneAndAHalfSecondsOnlyOnTheLastPage) {
    Tour t;
    auto view = t.make(0);
    for (int page = 0; page < 6; ++page) {
        EXPECT_FALSE(view->isPolling()) << page;
        view->next();
    }
    EXPECT_TRUE(view->isPolling());
    EXPECT_FALSE(view->accessibilityGranted());

    t.trusted = true;
    t.clock.advance(1.4);
    EXPECT_FALSE(view->accessibilityGranted()) << "not before the tick";
    t.clock.advance(0.1);
    EXPECT_TRUE(view->accessibilityGranted());
    t.trusted = false;
    t.clock.advance(1.5);
    EXPECT_FALSE(view->accessibilityGranted()) << "either way";

    // "Grant…" says what is missing and never sets the flag itself.
    view->grantAccessibility();
    EXPECT_EQ(view->grantMessage(), QStringLiteral("the X server lacks XTEST"));
    EXPECT_FALSE(view->accessibilityGranted());

    view->back();
    EXPECT_FALSE(view->isPolling());
    t.trusted = true;
    t.clock.advance(3);
    EXPECT_FALSE(view->accessibilityGranted()) << "no ticks away from the last page";
}

// The last page shows the session notice the user was not told yet, and takes it: the status
// menu no longer shows it. Told in the menu first, the tour shows none.
TEST(OnboardingSetup, TheLastPageShowsTheWaylandNoticeTheMenuHasNotShown) {
    Tour t;
    DisplaySession session(true);
    const auto tour = [&](int startPage) {
        OnboardingModel::Services s = t.services();
        s.sessionNotice = [&] { return session.pendingNotice(); };
        s.onSessionNoticeShown = [&] { session.noticeShown(); };
        return std::make_unique<OnboardingModel>(s, nullptr, nullptr, nullptr, startPage);
    };
    auto view = tour(0);
    for (int page = 0; page < OnboardingModel::kPageCount - 1; ++page) {
        EXPECT_EQ(view->sessionNotice(), std::nullopt) << page;
        view->next();
    }
    EXPECT_EQ(view->sessionNotice(), DisplaySession::waylandNotice);
    EXPECT_EQ(session.pendingNotice(), std::nullopt);
    // Back and forth on the same tour: still shown.
    view->back();
    view->next();
    EXPECT_EQ(view->sessionNotice(), DisplaySession::waylandNotice);
    // A tour opened again later: told already.
    EXPECT_EQ(tour(OnboardingModel::kPageCount - 1)->sessionNotice(), std::nullopt);
}
