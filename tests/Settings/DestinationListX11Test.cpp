// The review's destination list on the test display, driven with real key presses through the
// X server: Down and Return on the open list pick an entry and leave the action unsaved.
#include "Settings/BuilderFixture.h"

#include "App/QuilloryProcess.h"
#include "Settings/ActionReviewView.h"
#include "Settings/SettingsWindow.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QPointer>

#include <gtest/gtest.h>

using settings_test::BuilderFixture;
using BuildState = ActionDraft::BuildState;
using e2e::tool;
using testing_support::spinUntil;

namespace {

class DestinationListX11 : public ::testing::Test, protected BuilderFixture {};

TEST_F(DestinationListX11, DownAndReturnOnTheOpenListOnlyPickTheEntry) {
    SettingsWindow window(*view, environment());
    view->setSelectedTab(SettingsModel::SettingsTab::actions);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(spinUntil([&] { return window.isActiveWindow(); }));
    create(QStringLiteral("Post"), QStringLiteral("Send it on"));
    suggestion.answer(0, std::nullopt);
    build.answer(0, CustomActionBuilder::Kind{CustomActionBuilder::Prompt{}});
    ActionReviewView* review = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        review = window.findChild<ActionReviewView*>();
        return review && review->destinationPicker() && review->destinationPicker()->isVisible();
    }));
    // A pick rebuilds the review, and the list with it.
    QPointer<QComboBox> picker = review->destinationPicker();
    ASSERT_EQ(view->actionBuilder().draft().reviewDestination, QString());

    // Opened with the mouse, as a user does; then the keys.
    picker->setFocus();
    const QPoint centre = picker->mapToGlobal(picker->rect().center());
    tool(QStringLiteral("xdotool"), {"mousemove", QString::number(centre.x()), QString::number(centre.y())});
    tool(QStringLiteral("xdotool"), {"click", "1"});
    ASSERT_TRUE(spinUntil([&] { return picker->view()->isVisible() && picker->view()->hasFocus(); })) << "the list did not open";
    const int shown = picker->view()->currentIndex().row();
    tool(QStringLiteral("xdotool"), {"key", "Down"});
    ASSERT_TRUE(spinUntil([&] { return picker->view()->currentIndex().row() == shown + 1; }));
    tool(QStringLiteral("xdotool"), {"key", "Return"});

    // The entry below "Clipboard only" is picked, the list closes, and nothing is saved.
    ASSERT_TRUE(spinUntil([&] { return view->actionBuilder().draft().reviewDestination == QStringLiteral("notes"); }))
        << "destination: " << view->actionBuilder().draft().reviewDestination.toStdString();
    EXPECT_TRUE(spinUntil([&] { return !picker || !picker->view()->isVisible(); }));
    EXPECT_EQ(view->actionBuilder().draft().buildState, BuildState::review);
    EXPECT_TRUE(customActions.actions().isEmpty()) << "Return on the open list saved the action";

    // Return with the list closed is still the review's "Save Action".
    review = window.findChild<ActionReviewView*>();
    ASSERT_TRUE(review && review->destinationPicker());
    review->destinationPicker()->setFocus();
    ASSERT_TRUE(spinUntil([&] { return review->destinationPicker()->hasFocus(); }));
    tool(QStringLiteral("xdotool"), {"key", "Return"});
    ASSERT_TRUE(spinUntil([&] { return customActions.actions().size() == 1; }));
    EXPECT_EQ(customActions.actions().first().destination, std::optional<QString>(QStringLiteral("notes")));
}

}  // namespace
