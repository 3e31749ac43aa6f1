#include "Popup/OtherAppClicks.h"

#include "Platform/UserDefaults.h"
#include "support/FakeMouseClickWatch.h"
#include "support/PopupDoubles.h"
#include "support/ManualClock.h"

#include <QCoreApplication>
#include <QRect>

#include <gtest/gtest.h>

namespace {

// The popup with the session's clicks coming from a fake watch; the popup's own window
// covers (400, 300)–(680, 420) on the screen.
class OtherAppClicksFixture : public ::testing::Test {
protected:
    void SetUp() override {
        PopupPanelController::Environment env = popupDoubles(clock, defaults);
        env.actionCatalogue = [] { return QList<TextAction>{}; };
        env.hasModalWindow = [this] { return modal; };
        env.watchOtherAppClicks =
            OtherAppClicks::watcher(clicks, [this](QPoint p) { return ownWindow.contains(p); });
        controller = std::make_unique<PopupPanelController>(std::move(env));
        QObject::connect(controller.get(), &PopupPanelController::dismissed, [this] { ++dismissed; });
    }
    void TearDown() override {
        controller.reset();
    }
    void clickAt(QPoint p, Qt::MouseButton button = Qt::LeftButton) {
        clicks->click(p, button);
        QCoreApplication::processEvents();  // the check runs on a later turn of the loop
    }
    static CopyEvent copy() {
        CopyEvent e;
        e.text = QStringLiteral("copied");
        e.changeCount = 3;
        return e;
    }

    UserDefaults defaults;
    ManualClock clock;
    std::shared_ptr<FakeMouseClickWatch> clicks = std::make_shared<FakeMouseClickWatch>();
    QRect ownWindow{400, 300, 280, 120};
    bool modal = false;
    int dismissed = 0;
    std::unique_ptr<PopupPanelController> controller;
};

TEST_F(OtherAppClicksFixture, WatchesOnlyWhileShown) {
    EXPECT_EQ(clicks->watching(), 0);
    controller->show(copy());
    EXPECT_EQ(clicks->watching(), 1);
    controller->show(copy());  // presenting again keeps the one watch
    EXPECT_EQ(clicks->watching(), 1);
    controller->dismiss();
    EXPECT_EQ(clicks->watching(), 0);
    EXPECT_EQ(dismissed, 1);
}

TEST_F(OtherAppClicksFixture, ClickOutsideDismissesOnceClickInsideKeeps) {
    controller->show(copy());
    clickAt({450, 350});  // on the popup
    clickAt(ownWindow.bottomRight());
    EXPECT_EQ(dismissed, 0);
    EXPECT_EQ(clicks->watching(), 1);

    clickAt({100, 100});
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(clicks->watching(), 0);
    clickAt({100, 100});  // nothing is watched any more
    EXPECT_EQ(dismissed, 1);
}

TEST_F(OtherAppClicksFixture, PhasesAndButtons) {
    struct Case {
        const char* name;
        std::function<void(PopupPanelController&)> present;
        Qt::MouseButton button;
        bool dismisses;
    };
    const std::vector<Case> cases = {
        {"actions, left", [](PopupPanelController& c) { c.show(copy()); }, Qt::LeftButton, true},
        {"actions, right", [](PopupPanelController& c) { c.show(copy()); }, Qt::RightButton, true},
        {"actions, middle", [](PopupPanelController& c) { c.show(copy()); }, Qt::MiddleButton, true},
        {"notice", [](PopupPanelController& c) { c.showNotice("Saved", false); }, Qt::LeftButton, true},
        {"running", [](PopupPanelController& c) { c.showRunning("Fix", "", false); }, Qt::LeftButton, false},
        {"dictating", [](PopupPanelController& c) { c.showDictation(); }, Qt::LeftButton, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dismissed = 0;
        c.present(*controller);
        ASSERT_EQ(clicks->watching(), 1);
        clickAt({5, 5}, c.button);
        EXPECT_EQ(dismissed, c.dismisses ? 1 : 0);
        controller->dismiss();
    }

    // A modal window of the app holds the popup too.
    dismissed = 0;
    controller->show(copy());
    modal = true;
    clickAt({5, 5});
    EXPECT_EQ(dismissed, 0);
}

TEST_F(OtherAppClicksFixture, NoWatchWhereClicksCannotBeWatched) {
    clicks->available = false;
    controller->show(copy());
    EXPECT_EQ(clicks->watching(), 0);
    clickAt({5, 5});
    EXPECT_EQ(dismissed, 0);
    controller->dismiss();
    EXPECT_EQ(dismissed, 1);
}

TEST(OtherAppClicksConstruction, TheClickWatchAndTheOwnWindowTestAreRequired) {
    const auto clicks = std::make_shared<FakeMouseClickWatch>();
    EXPECT_THROW(OtherAppClicks::watcher(nullptr, [](QPoint) { return false; }), std::invalid_argument);
    EXPECT_THROW(OtherAppClicks::watcher(clicks, nullptr), std::invalid_argument);
}

}  // namespace
