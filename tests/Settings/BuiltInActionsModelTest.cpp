// The built-in actions' rows and details, forks through the builder, resetting a fork, and the
// question that switches a dictation step to a fork, read back from the stores and the settings.
#include "Settings/BuilderFixture.h"

#include "Actions/ActionRegistry.h"
#include "Clipboard/ClipboardWriter.h"
#include "Actions/DictationAutomation.h"
#include "Base/JsonUtil.h"
#include "Settings/BuiltInActionsModel.h"
#include "Settings/DictationStepsModel.h"
#include "support/FakePasteboard.h"

#include <gtest/gtest.h>

using settings_test::BuilderFixture;
using BuildState = ActionDraft::BuildState;
using Step = DictationAutomation::Step;

namespace {

TextAction builtInAction(const QString& id) { return *BuiltInActionsModel::builtIn(id); }

QStringList storedSteps(UserDefaults& defaults) {
    QStringList out;
    for (const QVariant& v : defaults.value(DictationAutomation::kStepsKey).toList()) out << v.toString();
    return out;
}

class BuiltInActionsModelTest : public ::testing::Test, protected BuilderFixture {
protected:
    BuiltInActionsModel& builtIns = view->builtInActions();

    // Forks the built-in and saves the fork as the review has it.
    CustomAction forkAndSave(const QString& id, std::optional<int> step = std::nullopt) {
        builtIns.beginFork(builtInAction(id), step);
        model.validateAndStartBuild();
        EXPECT_EQ(view->actionBuilder().draft().buildState, BuildState::review) << "a fork goes straight to the review";
        EXPECT_TRUE(model.saveReviewed(std::nullopt));
        return customActions.actions().last();
    }

    void setSteps(const QStringList& stored) {
        QVariantList list;
        for (const QString& s : stored) list << s;
        defaults.set(DictationAutomation::kStepsKey, list);
        ASSERT_EQ(DictationAutomation::encode(view->dictationStepsEditor().steps()),
                  DictationAutomation::encode(DictationAutomation::steps(defaults)));
    }
};

TEST_F(BuiltInActionsModelTest, RowsAreTheFiveBuiltInsInOrderAndOneDetailOpensAtATime) {
    const auto rows = builtIns.rows();
    QStringList ids, symbols, noAI;
    for (const auto& r : rows) {
        ids << r.action.id;
        symbols << r.action.systemImage;
        if (r.noAI) noAI << r.action.id;
        EXPECT_FALSE(r.subtitle.isEmpty()) << "every built-in has a guide entry";
        EXPECT_EQ(r.chevronSymbol, "chevron.down");
        EXPECT_EQ(r.chevronTip, "Show the prompt and what this action guarantees");
    }
    EXPECT_EQ(ids, QStringList({"translate", "fix", "organize", "plain-text", "clean-link"}));
    EXPECT_EQ(symbols, QStringList({"globe", "checkmark.circle", "list.bullet", "doc.plaintext", "link"}));
    EXPECT_EQ(noAI, QStringList({"plain-text", "clean-link"}));

    builtIns.toggle("fix");
    builtIns.toggle("organize");
    EXPECT_EQ(builtIns.expandedID(), "organize") << "opening one detail closes the other";
    const auto open = builtIns.rows()[2];
    EXPECT_TRUE(open.expanded);
    EXPECT_FALSE(builtIns.rows()[1].expanded);
    EXPECT_EQ(open.chevronSymbol, "chevron.up");
    EXPECT_EQ(open.chevronTip, "Hide the details");
    builtIns.toggle("organize");
    EXPECT_FALSE(builtIns.expandedID().has_value());
}

TEST_F(BuiltInActionsModelTest, DetailsListTheGuardRailsAndThePromptOrTheBlocker) {
    struct C {
        QString id;
        QStringList railParts;  // each appears in one of the notes
        bool hasPrompt;
    };
    const C cases[] = {
        {"fix", {"shorter than 70% of what you gave it is rejected"}, true},
        {"organize", {"shorter than 55%", "longer than 160%"}, true},
        {"translate", {"A result identical to your text is rejected"}, true},
        {"plain-text", {"Runs entirely on your computer", "Offered only when what you copied carries rich formatting."}, false},
    };
    for (const C& c : cases) {
        const TextAction action = builtInAction(c.id);
        const auto detail = BuiltInActionsModel::detail(action);
        const QString notes = detail.notes.join('\n');
        for (const QString& part : c.railParts) EXPECT_TRUE(notes.contains(part)) << c.id.toStdString() << ": " << notes.toStdString();
        EXPECT_EQ(detail.prompt.has_value(), c.hasPrompt) << c.id.toStdString();
        if (c.hasPrompt) {
            EXPECT_EQ(*detail.prompt, action.promptTemplate) << "the template, placeholders and all";
            EXPECT_FALSE(detail.blocker);
            EXPECT_EQ(detail.forkCaption, "Copies this prompt into a new custom action you can edit. “" + action.title +
                                              "” itself stays exactly as it is.");
        } else {
            EXPECT_EQ(detail.blocker, "Plain Text doesn’t use AI — it’s a fixed rewrite Quillory performs on your computer, "
                                      "so there’s no prompt to tailor.");
            EXPECT_TRUE(detail.forkCaption.isEmpty());
        }
    }
    // The guide's own notes come before the guard rails.
    const auto fix = BuiltInActionsModel::detail(builtInAction("fix"));
    ASSERT_GE(fix.notes.size(), 2);
    EXPECT_TRUE(fix.notes.last().startsWith("Length check:"));
}

TEST_F(BuiltInActionsModelTest, CopyPutsTheTemplateWithItsPlaceholdersOnTheClipboard) {
    FakePasteboard clipboard;
    builtIns.pasteboard = &clipboard;
    const TextAction translate = builtInAction("translate");
    ASSERT_TRUE(translate.promptTemplate.contains("{{language}}"));
    EXPECT_TRUE(builtIns.copyPrompt(translate));
    EXPECT_EQ(clipboard.contents.value(PasteboardType::string), translate.promptTemplate.toUtf8());
    EXPECT_TRUE(clipboard.contents.contains(ClipboardWriter::generatedMarker)) << "the watcher must not record it";
    EXPECT_FALSE(builtIns.copyPrompt(builtInAction("clean-link"))) << "a fixed rewrite has no prompt";
    EXPECT_EQ(clipboard.writes.size(), 1);
}

TEST_F(BuiltInActionsModelTest, ForkingTranslateFillsTheFormFromTheBuiltIn) {
    view->setSelectedTab(SettingsModel::SettingsTab::dictation);
    view->actionBuilder().draft().newActionName = "left over";
    view->actionBuilder().draft().reviewDestination = "browser:firefox";
    builtIns.beginFork(builtInAction("translate"), std::nullopt);
    EXPECT_EQ(view->actionBuilder().draft().newActionName, "My Translate");
    EXPECT_TRUE(view->actionBuilder().draft().newActionPrompt.contains("English"));
    EXPECT_FALSE(view->actionBuilder().draft().newActionPrompt.contains("{{language}}"));
    EXPECT_TRUE(view->actionBuilder().draft().newActionPrompt.contains("{{text}}"));
    EXPECT_FALSE(view->actionBuilder().draft().reviewMinOutputRatio.has_value()) << "Translate has no minimum";
    EXPECT_TRUE(view->actionBuilder().draft().reviewKeepsLengthGuard);
    EXPECT_EQ(view->actionBuilder().draft().forkSourceID, "translate");
    EXPECT_EQ(builtIns.forkSource()->id, "translate");
    EXPECT_FALSE(view->actionBuilder().draft().forkStepIndex.has_value());
    EXPECT_EQ(view->actionBuilder().draft().buildState, BuildState::editing);
    EXPECT_EQ(view->selectedTab(), SettingsModel::SettingsTab::actions);
    EXPECT_TRUE(view->actionBuilder().draft().reviewDestination.isEmpty()) << "nothing of an earlier build survives";

    // Saved, it is a prompt action that remembers its built-in and keeps the guard.
    model.validateAndStartBuild();
    ASSERT_EQ(view->actionBuilder().draft().buildState, BuildState::review);
    ASSERT_TRUE(model.saveReviewed(std::nullopt));
    const CustomAction saved = customActions.actions().last();
    EXPECT_EQ(saved.name, "My Translate");
    EXPECT_EQ(saved.forkedFrom, "translate");
    EXPECT_FALSE(saved.script);
}

TEST_F(BuiltInActionsModelTest, ForkNamesAreUniqueAmongTheUsersActions) {
    const CustomAction first = forkAndSave("fix");
    EXPECT_EQ(first.name, "My Fix");
    EXPECT_EQ(first.minOutputRatio, 0.7) << "the built-in's length check comes along";
    builtIns.beginFork(builtInAction("fix"), std::nullopt);
    EXPECT_EQ(view->actionBuilder().draft().newActionName, "My Fix 2");
    EXPECT_EQ(view->actionBuilder().draft().reviewMinOutputRatio, 0.7);

    customActions.update(first.id, [&] {
        CustomActionStore::Fields f;
        f.name = "  my fix \n";
        f.prompt = first.prompt;
        return f;
    }());
    builtIns.beginFork(builtInAction("fix"), std::nullopt);
    EXPECT_EQ(view->actionBuilder().draft().newActionName, "My Fix 2") << "taken names are compared trimmed and without case";
}

TEST_F(BuiltInActionsModelTest, AFixedRewriteCannotBeForked) {
    view->actionBuilder().draft().newActionName = "mine";
    builtIns.beginFork(builtInAction("plain-text"), 1);
    EXPECT_EQ(view->actionBuilder().draft().newActionName, "mine");
    EXPECT_EQ(view->actionBuilder().draft().buildState, BuildState::collapsed);
    EXPECT_FALSE(view->actionBuilder().draft().forkSourceID.has_value());
}

TEST_F(BuiltInActionsModelTest, TitlesOfForkSources) {
    EXPECT_EQ(BuiltInActionsModel::builtInTitle(QString("fix")), "Fix");
    EXPECT_EQ(BuiltInActionsModel::builtInTitle(QString("clean-link")), "Clean Link");
    EXPECT_EQ(BuiltInActionsModel::builtInTitle(QString("Fix")), "the built-in") << "exact ids only";
    EXPECT_EQ(BuiltInActionsModel::builtInTitle(std::nullopt), "the built-in");
}

TEST_F(BuiltInActionsModelTest, ASavedForkFromAStepAsksToSwitchItAndTheSwitchStoresTheFork) {
    struct C {
        QString stepThree;
        QString expected;  // the stored third step afterwards
    };
    const C cases[] = {{"action:fix", "action:"}, {"off:action:fix", "off:action:"}};
    for (const C& c : cases) {
        setSteps({"action:translate", "paste", c.stepThree});
        const CustomAction fork = forkAndSave("fix", 2);
        const auto dialog = builtIns.dialog();
        ASSERT_TRUE(dialog) << c.stepThree.toStdString();
        EXPECT_EQ(dialog->title, "Use “" + fork.name + "” in your dictation pipeline?");
        EXPECT_TRUE(dialog->message.startsWith("Step 3 after dictation still runs the built-in “Fix”."))
            << dialog->message.toStdString();
        EXPECT_EQ(dialog->confirm, "Switch the Step");
        EXPECT_EQ(dialog->cancel, "Keep “Fix”");
        EXPECT_FALSE(dialog->destructive);
        builtIns.confirmDialog();
        EXPECT_FALSE(view->actionBuilder().draft().pendingForkPrompt);
        const QStringList stored = storedSteps(defaults);
        ASSERT_EQ(stored.size(), 3);
        EXPECT_EQ(stored[2], c.expected + "custom-" + JsonUtil::uuidString(fork.id));
        EXPECT_EQ(stored[0], "action:translate");
        EXPECT_EQ(view->dictationStepsEditor().steps()[2].enabled, !c.stepThree.startsWith("off:")) << "the check box stays";
    }
}

TEST_F(BuiltInActionsModelTest, TheSwitchChangesNothingOnceTheStepMovedOrWent) {
    setSteps({"copy", "action:fix"});
    forkAndSave("fix", 1);
    ASSERT_TRUE(view->actionBuilder().draft().pendingForkPrompt);
    const auto repoint = std::get<ActionDraft::StepRepoint>(view->actionBuilder().draft().pendingForkPrompt->value);

    // The user moved the step while the question was open.
    view->dictationStepsEditor().moveStep(1, -1);
    const QStringList moved = storedSteps(defaults);
    ASSERT_EQ(moved, QStringList({"action:fix", "copy"}));
    builtIns.confirmDialog();
    EXPECT_EQ(storedSteps(defaults), moved);
    EXPECT_FALSE(view->actionBuilder().draft().pendingForkPrompt) << "the dialog closes all the same";

    struct C {
        int index;
        QString builtInID, forkID;
    };
    const C refused[] = {{-1, "fix", repoint.forkID}, {2, "fix", repoint.forkID}, {1, "fix", repoint.forkID},
                         {0, "fix", "fix"}, {0, "Fix", repoint.forkID}};
    for (const C& c : refused) {
        ActionDraft::StepRepoint r = repoint;
        r.stepIndex = c.index;
        r.builtInID = c.builtInID;
        r.forkID = c.forkID;
        EXPECT_FALSE(builtIns.applyStepRepoint(r)) << c.index;
        EXPECT_EQ(storedSteps(defaults), moved);
    }
    // Cancelled: nothing is switched either.
    setSteps({"action:fix"});
    forkAndSave("fix", 0);
    ASSERT_TRUE(builtIns.dialog());
    builtIns.dismissDialog();
    EXPECT_FALSE(view->actionBuilder().draft().pendingForkPrompt);
    EXPECT_EQ(storedSteps(defaults), QStringList({"action:fix"}));
}

TEST_F(BuiltInActionsModelTest, AResetPutsBackTheBuiltInsBehaviourAndKeepsTheRest) {
    CustomActionStore::Fields f;
    f.name = "Fix As Code";
    f.prompt = "Fix it my way";
    f.script = "function transform(input) { return input; }";
    f.envelope = true;
    f.destination = "file:/tmp/out";
    f.fileFormat = "md";
    f.engine = "ollama";
    f.imageSource = "screen";
    f.minOutputRatio = 0.2;
    f.forkedFrom = "fix";
    const CustomAction fork = customActions.add(f);

    builtIns.askToReset(fork);
    const auto dialog = builtIns.dialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->title, "Reset “Fix As Code” to the built-in prompt?");
    EXPECT_EQ(dialog->message, "Your instructions are replaced with “Fix”’s, exactly as Quillory ships it — length check "
                               "included. Your edits are discarded and can’t be recovered.");
    EXPECT_EQ(dialog->confirm, "Reset");
    EXPECT_TRUE(dialog->destructive);
    EXPECT_EQ(dialog->cancel, "Cancel");
    builtIns.confirmDialog();
    EXPECT_FALSE(view->actionBuilder().draft().pendingForkPrompt);

    // What is on disk, read by a fresh store.
    CustomActionStore reread(sequences, defaults, dir.path() + "/custom-actions.json");
    const auto reset = reread.action(fork.id);
    ASSERT_TRUE(reset);
    EXPECT_EQ(reset->prompt, builtInAction("fix").promptTemplate);
    EXPECT_FALSE(reset->script) << "a fork saved as a script runs the built-in's prompt again";
    EXPECT_FALSE(reset->isSmart());
    EXPECT_EQ(reset->minOutputRatio, 0.7);
    EXPECT_EQ(reset->name, "Fix As Code");
    EXPECT_EQ(reset->destination, "file:/tmp/out");
    EXPECT_EQ(reset->fileFormat, "md");
    EXPECT_EQ(reset->engine, "ollama");
    EXPECT_EQ(reset->imageSource, "screen");
    EXPECT_EQ(reset->forkedFrom, "fix");
    EXPECT_FALSE(builtIns.saveFailure());

    // A fork of Translate gets its language filled in and no length check.
    f.forkedFrom = "translate";
    const CustomAction translateFork = customActions.add(f);
    builtIns.resetForkToBuiltIn(translateFork);
    const auto translated = customActions.action(translateFork.id);
    EXPECT_TRUE(translated->prompt.contains("English"));
    EXPECT_FALSE(translated->prompt.contains("{{language}}"));
    EXPECT_FALSE(translated->minOutputRatio);
}

TEST_F(BuiltInActionsModelTest, AResetWithoutAForkableSourceChangesNothing) {
    for (const std::optional<QString>& source : {std::optional<QString>(), std::optional<QString>("plain-text"),
                                                 std::optional<QString>("nothing")}) {
        CustomActionStore::Fields f;
        f.name = "Mine";
        f.prompt = "Do it";
        f.script = "x";
        f.forkedFrom = source;
        const CustomAction action = customActions.add(f);
        builtIns.askToReset(action);
        builtIns.confirmDialog();
        EXPECT_FALSE(view->actionBuilder().draft().pendingForkPrompt) << "the dialog still closes";
        EXPECT_EQ(customActions.action(action.id), action) << source.value_or("none").toStdString();
    }
    EXPECT_EQ(BuiltInActionsModel::builtInTitle(QString("nothing")), "the built-in");
}

}  // namespace
