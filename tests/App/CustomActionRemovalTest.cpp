#include "CoordinatorFixture.h"

#include "Actions/ActionCatalogue.h"
#include "Actions/ActionSequenceStore.h"
#include "Actions/CustomActionStore.h"
#include "Sync/PhoneSyncAutoAction.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

CustomActionStore::Fields prompt(const QString& name) {
    CustomActionStore::Fields f;
    f.name = name;
    f.prompt = QStringLiteral("Rewrite it");
    return f;
}

}  // namespace

// Deleting the custom action that text from the phone runs, in the running program: the phone's
// next text runs the default action again; deleting another action leaves the choice alone.
TEST(CustomActionRemovalTest, DeletedPhoneSyncActionFallsBackToTheDefault) {
    CoordinatorFixture f;
    QTemporaryDir dir;
    ActionSequenceStore sequences(*f.defaults, dir.filePath(QStringLiteral("action-sequences.json")));
    CustomActionStore custom(sequences, *f.defaults, dir.filePath(QStringLiteral("custom-actions.json")));
    f.sequenceStore = &sequences;
    f.customActions = &custom;
    f.started();

    const CustomAction chosen = custom.add(prompt(QStringLiteral("Shout")));
    const CustomAction other = custom.add(prompt(QStringLiteral("Whisper")));
    f.defaults->set(QStringLiteral("phoneSyncAutoActionID"), chosen.actionID());
    const auto runs = [&] {
        const auto resolution = PhoneSyncAutoAction::resolve(ActionCatalogue(custom).all(), *f.defaults);
        return resolution.action ? resolution.action->id : QStringLiteral("(none: %1)").arg(resolution.id);
    };
    ASSERT_EQ(runs(), chosen.actionID());

    custom.remove(other.id);
    EXPECT_EQ(runs(), chosen.actionID());

    custom.remove(chosen.id);
    EXPECT_EQ(runs(), QStringLiteral("fix"));
    EXPECT_FALSE(f.defaults->string(QStringLiteral("phoneSyncAutoActionID")));

    f.coordinator.reset();
}
