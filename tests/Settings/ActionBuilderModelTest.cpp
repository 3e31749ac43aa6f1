// The Actions tab's builder over a settings view, with the build, the model's suggestion, the
// samples and the check answered by hand: the form's checks, the build's order, late results,
// and what saving stores.
#include "Settings/BuilderFixture.h"

#include "Settings/DictationStepsModel.h"
#include "Settings/DestinationPicker.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using settings_test::BuilderFixture;
using BuildState = ActionDraft::BuildState;
using Kind = CustomActionBuilder::Kind;
using Script = CustomActionBuilder::Script;
using Prompt = CustomActionBuilder::Prompt;

namespace {

class ActionBuilderModelTest : public ::testing::Test, protected BuilderFixture {};

TEST_F(ActionBuilderModelTest, TheFormRefusesMissingFieldsAndBuiltInNames) {
    struct Case {
        const char* name;
        const char* instructions;
        QSet<QString> missing;
        const char* focus;
        const char* message;  // the missing-field line; nullptr for none
    };
    const Case cases[] = {
        {"   ", "Shout it", {"name"}, "name", "Type a name for the action first."},
        {"", "", {"name", "instructions"}, "name", "Type a name and instructions first."},
        {"Shout", " \n\t ", {"instructions"}, "instructions", "Type instructions for the action first."},
    };
    for (const Case& c : cases) {
        create(QString::fromUtf8(c.name), QString::fromUtf8(c.instructions));
        EXPECT_EQ(view->actionBuilder().draft().missingBuildFields, c.missing) << c.name;
        EXPECT_EQ(model.focusedField(), QString::fromLatin1(c.focus)) << c.name;
        EXPECT_EQ(model.missingFieldsMessage(), QString::fromUtf8(c.message)) << c.name;
        EXPECT_EQ(view->actionBuilder().draft().buildState, BuildState::editing) << c.name;
        EXPECT_TRUE(build.calls.isEmpty());
    }

    // Typing into one field of two missing ones removes only its outline; the line follows.
    create({}, {});
    model.setName(QStringLiteral("S"));
    EXPECT_EQ(view->actionBuilder().draft().missingBuildFields, QSet<QString>{"instructions"});
    EXPECT_EQ(model.missingFieldsMessage(), "Type instructions for the action first.");
    model.setInstructions(QStringLiteral("x"));
    EXPECT_FALSE(model.missingFieldsMessage());

    // A built-in's name, whatever its case and spaces, is refused with the catalogue's spelling.
    create(QStringLiteral(" translate "), QStringLiteral("Say it in French"));
    ASSERT_TRUE(view->actionBuilder().draft().nameCollisionMessage);
    EXPECT_TRUE(view->actionBuilder().draft().nameCollisionMessage->startsWith("“Translate” is a built-in action’s name — pick a different one "
                                                       "(“My Translate”, say)."))
        << view->actionBuilder().draft().nameCollisionMessage->toStdString();
    EXPECT_EQ(model.focusedField(), "name");
    EXPECT_EQ(view->actionBuilder().draft().buildState, BuildState::editing);
    model.setName(QStringLiteral(" translate 2"));
    EXPECT_FALSE(view->actionBuilder().draft().nameCollisionMessage) << "typing in the name clears its message";
}

// A name past 120 characters or instructions past 20,000 are refused before anything is built,
// and an imported action that passes them is refused when saved: nothing reaches the store.
TEST_F(ActionBuilderModelTest, NamesAndInstructionsPastTheirBoundsAreRefusedAndNothingIsSaved) {
    create(QString(121, QLatin1Char('n')), QStringLiteral("Shout it"));
    ASSERT_TRUE(view->actionBuilder().draft().nameCollisionMessage);
    EXPECT_EQ(*view->actionBuilder().draft().nameCollisionMessage, "The name is too long: a custom action’s name can have at most 120 characters.");
    EXPECT_EQ(model.focusedField(), "name");
    EXPECT_TRUE(build.calls.isEmpty());
    create(QStringLiteral("  ") + QString(120, QLatin1Char('n')) + QStringLiteral("  "), QStringLiteral("Shout it"));
    EXPECT_FALSE(view->actionBuilder().draft().nameCollisionMessage) << "white space around the name does not count";
    create(QStringLiteral("Shout"), QString(20001, QLatin1Char('i')));
    ASSERT_TRUE(view->actionBuilder().draft().nameCollisionMessage);
    EXPECT_EQ(*view->actionBuilder().draft().nameCollisionMessage, "The instructions are too long: a custom action’s instructions can have at most 20,000 characters.");

    importReview(QStringLiteral("Shared"), std::nullopt);
    view->actionBuilder().draft().newActionPrompt = QString(20001, QLatin1Char('s'));
    EXPECT_FALSE(model.saveReviewed(std::nullopt));
    ASSERT_TRUE(view->actionBuilder().draft().builderMessage);
    EXPECT_EQ(*view->actionBuilder().draft().builderMessage, "The instructions are too long: a custom action’s instructions can have at most 20,000 characters.");
    importReview(QString(2000000, QLatin1Char('W')), std::nullopt);
    EXPECT_FALSE(model.saveReviewed(std::nullopt));
    // One character that holds 300,000 combining accents is one character of 300,001 units.
    create(QStringLiteral("x") + QString(300000, QChar(0x0301)), QStringLiteral("Shout it"));
    ASSERT_TRUE(view->actionBuilder().draft().nameCollisionMessage);
    EXPECT_EQ(*view->actionBuilder().draft().nameCollisionMessage,
              "The name is too long: a custom action’s name can have at most 480 UTF-16 units (a character with accents "
              "or joined emoji takes several).");
    EXPECT_EQ(model.focusedField(), "name");
    EXPECT_TRUE(customActions.actions().isEmpty());

    // An imported script, checked and passed, is held to the bound of 20,000 characters too.
    struct ScriptCase {
        qsizetype characters;
        bool saved;
    };
    for (const ScriptCase& c : {ScriptCase{20001, false}, ScriptCase{20000, true}}) {
        SCOPED_TRACE(c.characters);
        const QString script = QStringLiteral("//") + QString(c.characters - 2, QLatin1Char('x'));
        importReview(QStringLiteral("Scripted"), script);
        preview.answer(int(preview.calls.size()) - 1, {});
        validate.answer(int(validate.calls.size()) - 1, std::nullopt);
        ASSERT_TRUE(model.canSave());
        EXPECT_EQ(model.saveReviewed(script), c.saved);
        if (c.saved) {
            ASSERT_EQ(customActions.actions().size(), 1);
            EXPECT_EQ(customActions.actions().first().script, script);
        } else {
            ASSERT_TRUE(view->actionBuilder().draft().builderMessage);
            EXPECT_EQ(*view->actionBuilder().draft().builderMessage, "The script is too long: a custom action’s script can have at most 20,000 characters.");
            EXPECT_TRUE(customActions.actions().isEmpty());
        }
    }
}

TEST_F(ActionBuilderModelTest, ABuildAsksTheModelAndLandsItsSuggestionBeforeTheVerdict) {
    create(QStringLiteral("  Shout  "), QStringLiteral("  Turn the text into capital letters \n"));
    EXPECT_EQ(view->actionBuilder().draft().buildState, BuildState::working);
    EXPECT_EQ(model.workingText(), "Analyzing “  Shout  ”…");
    ASSERT_EQ(build.arguments, QStringList{"Turn the text into capital letters"});
    ASSERT_EQ(suggestion.calls.size(), 1) << "no keyword destination: the model is asked";

    suggestion.answer(0, Destination::ModelSuggestion{QStringLiteral("shortcut:Log It"), QStringLiteral("md")});
    EXPECT_EQ(view->actionBuilder().draft().buildState, BuildState::working);
    EXPECT_EQ(view->actionBuilder().draft().reviewDestination, "shortcut:Log It");
    EXPECT_EQ(view->actionBuilder().draft().reviewFormat, "") << "a format only goes with a folder";
    EXPECT_EQ(view->actionBuilder().draft().reviewShortcuts, QStringList{"Log It"});

    build.answer(0, Kind{Script{QStringLiteral("function transform(input) { return input.toUpperCase(); }")}});
    EXPECT_EQ(view->actionBuilder().draft().buildState, BuildState::review);
    EXPECT_EQ(view->actionBuilder().draft().reviewScript, "function transform(input) { return input.toUpperCase(); }");
    EXPECT_EQ(view->actionBuilder().draft().reviewShortcuts, QStringList{"Log It"}) << "the refreshed list keeps the suggestion";
    ASSERT_EQ(preview.calls.size(), 1) << "the script review tries the samples";
    EXPECT_TRUE(validate.calls.isEmpty()) << "a built script was checked while it was made";
}

TEST_F(ActionBuilderModelTest, AKeywordDestinationAForkAndARebuildAskNoModel) {
    keywordSuggestion = QStringLiteral("file:/tmp/Out");
    create(QStringLiteral("Notes"), QStringLiteral("Save it to /tmp/Out as markdown"));
    EXPECT_TRUE(suggestion.calls.isEmpty());
    EXPECT_EQ(view->actionBuilder().draft().reviewDestination, "file:/tmp/Out");
    EXPECT_EQ(view->actionBuilder().draft().reviewFormat, "md");
    build.answer(0, Kind{Prompt{}});
    EXPECT_EQ(view->actionBuilder().draft().buildState, BuildState::review);

    // A new fork goes straight to the review as a prompt action: no build, no suggestion.
    model.resetBuild();
    view->actionBuilder().draft().newActionName = QStringLiteral("My Fix");
    view->actionBuilder().draft().newActionPrompt = QStringLiteral("Fix the text: {{text}}");
    view->actionBuilder().draft().forkSourceID = QStringLiteral("fix");
    view->actionBuilder().draft().buildState = BuildState::editing;
    model.validateAndStartBuild();
    EXPECT_EQ(view->actionBuilder().draft().buildState, BuildState::review);
    EXPECT_FALSE(view->actionBuilder().draft().reviewScript);
    EXPECT_EQ(build.calls.size(), 1);
    EXPECT_TRUE(suggestion.calls.isEmpty());

    // A rebuild keeps the destination and format it came with.
    model.resetBuild();
    view->actionBuilder().draft().newActionName = QStringLiteral("Saver");
    view->actionBuilder().draft().newActionPrompt = QStringLiteral("Save the text somewhere");
    view->actionBuilder().draft().reconstructingID = QUuid::createUuid();
    view->actionBuilder().draft().reviewDestination = QStringLiteral("app:org.example.Gone");
    view->actionBuilder().draft().reviewFormat = QStringLiteral("csv");
    view->actionBuilder().draft().buildState = BuildState::editing;
    model.validateAndStartBuild();
    EXPECT_TRUE(suggestion.calls.isEmpty());
    build.answer(1, Kind{Prompt{}});
    EXPECT_EQ(view->actionBuilder().draft().reviewDestination, "app:org.example.Gone");
    EXPECT_EQ(view->actionBuilder().draft().reviewFormat, "csv");
    // An app that no longer runs is still listed, under the destination's name.
    EXPECT_EQ(view->actionBuilder().draft().reviewApps, (QList<ActionDraft::NamedTag>{{"org.example.Gone", "app:org.example.Gone"}}));
}

TEST_F(ActionBuilderModelTest, EnsurePickerRepresentsAddsEachDestinationOnce) {
    browsers = {{QStringLiteral("Firefox"), QStringLiteral("browser:firefox")}};
    view->actionBuilder().draft().reviewBrowsers = browsers;
    const struct {
        const char* tag;
        int shortcuts, browsers, apps, noteApps;
    } cases[] = {
        {"shortcut:Daily Log", 1, 1, 0, 0}, {"shortcut:Daily Log", 1, 1, 0, 0}, {"browser:firefox", 1, 1, 0, 0},
        {"browser:chromium", 1, 2, 0, 0},   {"app:org.gnome.gedit", 1, 2, 1, 0}, {"noteapp:obsidian", 1, 2, 1, 1},
        {"notes", 1, 2, 1, 1},               {"file:/tmp", 1, 2, 1, 1},
    };
    for (const auto& c : cases) {
        model.ensurePickerRepresents(QString::fromUtf8(c.tag));
        EXPECT_EQ(view->actionBuilder().draft().reviewShortcuts.size(), c.shortcuts) << c.tag;
        EXPECT_EQ(view->actionBuilder().draft().reviewBrowsers.size(), c.browsers) << c.tag;
        EXPECT_EQ(view->actionBuilder().draft().reviewApps.size(), c.apps) << c.tag;
        EXPECT_EQ(view->actionBuilder().draft().reviewNoteApps.size(), c.noteApps) << c.tag;
    }
    EXPECT_EQ(view->actionBuilder().draft().reviewNoteApps.first(), (ActionDraft::NamedTag{"Obsidian", "noteapp:obsidian"}));
}

TEST_F(ActionBuilderModelTest, ResultsThatArriveAfterAnotherRouteTookTheBuilderWriteNothing) {
    create(QStringLiteral("Shout"), QStringLiteral("Make it loud"));
    // While it runs, a shared action arrives and its review opens.
    importReview(QStringLiteral("Shared"), QStringLiteral("function transform(input) { return input; }"));
    const QString importedDestination = view->actionBuilder().draft().reviewDestination;
    suggestion.answer(0, Destination::ModelSuggestion{QStringLiteral("notes"), {}});
    build.answer(0, Kind{Prompt{}});
    EXPECT_EQ(view->actionBuilder().draft().buildState, BuildState::review);
    EXPECT_EQ(view->actionBuilder().draft().reviewScript, "function transform(input) { return input; }");
    EXPECT_EQ(view->actionBuilder().draft().newActionName, "Shared");
    EXPECT_EQ(view->actionBuilder().draft().reviewDestination, importedDestination);

    // "Try as a Script" that ends after a Cancel leaves the builder collapsed.
    model.useAIInstead();
    model.regenerateAsScript();
    EXPECT_EQ(view->actionBuilder().draft().buildState, BuildState::working);
    model.resetBuild();
    makeScript.answer(0, QStringLiteral("function transform(input) { return input; }"));
    EXPECT_EQ(view->actionBuilder().draft().buildState, BuildState::collapsed);
    EXPECT_FALSE(view->actionBuilder().draft().reviewScript);
}

TEST_F(ActionBuilderModelTest, TryAsAScriptThatGivesNothingKeepsThePromptAndSaysSo) {
    create(QStringLiteral("Dates"), QStringLiteral("Convert the timestamp"));
    build.answer(0, Kind{Prompt{}});
    model.regenerateAsScript();
    EXPECT_EQ(makeScript.arguments, QStringList{"Convert the timestamp"});
    makeScript.answer(0, std::nullopt);
    EXPECT_EQ(view->actionBuilder().draft().buildState, BuildState::review);
    EXPECT_FALSE(view->actionBuilder().draft().reviewScript);
    EXPECT_TRUE(view->actionBuilder().draft().scriptGenerationFailed);
}

// ---- saving

struct Saved {
    std::optional<QString> destination;
    std::optional<QString> fileFormat;
    bool envelope;
    std::optional<QString> engine;
    bool usesContext;
    std::optional<double> minOutputRatio;
};

TEST_F(ActionBuilderModelTest, SavingMapsTheReviewOntoTheStoredAction) {
    struct Case {
        const char* instructions;
        std::optional<QString> script;
        const char* destination;
        Saved expected;
    };
    const QString script = QStringLiteral("function transform(input) { return input; }");
    const Case cases[] = {
        // Whole words only, in any case; "go to" and "look up" count with their space. A smart
        // action keeps its engine but takes no context or length guard.
        {"Open the link", std::nullopt, "", {std::nullopt, std::nullopt, true, "ollama", false, std::nullopt}},
        {"go to the page", std::nullopt, "", {std::nullopt, std::nullopt, true, "ollama", false, std::nullopt}},
        {"LOOK UP the word", std::nullopt, "", {std::nullopt, std::nullopt, true, "ollama", false, std::nullopt}},
        {"reopen the draft", std::nullopt, "", {std::nullopt, std::nullopt, false, "ollama", true, 0.7}},
        {"replay the notes", std::nullopt, "", {std::nullopt, std::nullopt, false, "ollama", true, 0.7}},
        {"goto the end", std::nullopt, "", {std::nullopt, std::nullopt, false, "ollama", true, 0.7}},
        // A script is never smart, pins no engine and takes no context or guard.
        {"search and play it", script, "", {std::nullopt, std::nullopt, false, std::nullopt, false, std::nullopt}},
        // Every choose value is no destination.
        {"tidy", std::nullopt, "file-choose", {std::nullopt, std::nullopt, false, "ollama", true, 0.7}},
        {"tidy", std::nullopt, "file-append-choose", {std::nullopt, std::nullopt, false, "ollama", true, 0.7}},
        {"tidy", std::nullopt, "webhook-choose", {std::nullopt, std::nullopt, false, "ollama", true, 0.7}},
        {"tidy", std::nullopt, "app-choose", {std::nullopt, std::nullopt, false, "ollama", true, 0.7}},
        // Only a folder keeps a format.
        {"tidy", std::nullopt, "file-append:/tmp/log.txt", {"file-append:/tmp/log.txt", std::nullopt, false, "ollama", true, 0.7}},
        {"tidy", std::nullopt, "file:/tmp/Out", {"file:/tmp/Out", "md", false, "ollama", true, 0.7}},
    };
    for (const Case& c : cases) {
        model.resetBuild();
        view->actionBuilder().draft().newActionName = QStringLiteral("  Case  ");
        view->actionBuilder().draft().newActionPrompt = QStringLiteral("  ") + QString::fromUtf8(c.instructions) + QStringLiteral("\n");
        view->actionBuilder().draft().reviewDestination = QString::fromUtf8(c.destination);
        view->actionBuilder().draft().reviewFormat = QStringLiteral("md");
        view->actionBuilder().draft().reviewEngine = QStringLiteral("ollama");
        view->actionBuilder().draft().reviewUsesContext = true;
        view->actionBuilder().draft().reviewMinOutputRatio = 0.7;
        model.enterReview(c.script);
        ASSERT_TRUE(model.saveReviewed(c.script)) << c.instructions;
        const CustomAction saved = customActions.actions().last();
        EXPECT_EQ(saved.name, "Case");
        EXPECT_EQ(saved.prompt, QString::fromUtf8(c.instructions));
        EXPECT_EQ(saved.script, c.script) << c.instructions;
        EXPECT_EQ(saved.destination, c.expected.destination) << c.instructions << " " << c.destination;
        EXPECT_EQ(saved.fileFormat, c.expected.fileFormat) << c.destination;
        EXPECT_EQ(saved.isSmart(), c.expected.envelope) << c.instructions;
        EXPECT_EQ(saved.engine, c.expected.engine) << c.instructions;
        EXPECT_EQ(saved.wantsContext(), c.expected.usesContext) << c.instructions;
        EXPECT_EQ(saved.minOutputRatio, c.expected.minOutputRatio) << c.instructions;
        EXPECT_EQ(view->actionBuilder().draft().buildState, BuildState::collapsed);
    }
    EXPECT_EQ(customActions.actions().size(), int(std::size(cases)));
}

TEST_F(ActionBuilderModelTest, ARebuildReplacesTheActionInPlace) {
    CustomActionStore::Fields fields;
    fields.name = QStringLiteral("Old");
    fields.prompt = QStringLiteral("Old prompt");
    const CustomAction old = customActions.add(fields);
    view->actionBuilder().draft().reconstructingID = old.id;
    view->actionBuilder().draft().newActionName = QStringLiteral("New");
    view->actionBuilder().draft().newActionPrompt = QStringLiteral("New prompt");
    view->actionBuilder().draft().reviewKeepsLengthGuard = false;
    view->actionBuilder().draft().reviewMinOutputRatio = 0.7;
    model.enterReview(std::nullopt);
    ASSERT_TRUE(model.saveReviewed(std::nullopt));
    ASSERT_EQ(customActions.actions().size(), 1);
    EXPECT_EQ(customActions.actions().first().id, old.id);
    EXPECT_EQ(customActions.actions().first().name, "New");
    EXPECT_EQ(customActions.actions().first().minOutputRatio, std::nullopt) << "the guard was turned off";
}

TEST_F(ActionBuilderModelTest, SavingANewForkFromADictationStepAsksToSwitchThatStepOnly) {
    view->dictationStepsEditor().store({{DictationAutomation::Step::copy(), true},
                                        {DictationAutomation::Step::action(QStringLiteral("fix")), true},
                                        {DictationAutomation::Step::paste(), true}});
    const auto fork = [&](std::optional<int> step, bool rebuilding) {
        model.resetBuild();
        view->actionBuilder().draft().pendingForkPrompt.reset();
        view->actionBuilder().draft().newActionName = QStringLiteral("My Fix");
        view->actionBuilder().draft().newActionPrompt = QStringLiteral("Fix this: {{text}}");
        view->actionBuilder().draft().forkSourceID = QStringLiteral("fix");
        view->actionBuilder().draft().forkStepIndex = step;
        if (rebuilding) view->actionBuilder().draft().reconstructingID = customActions.actions().first().id;
        model.enterReview(std::nullopt);
        EXPECT_TRUE(model.saveReviewed(std::nullopt));
    };

    fork(1, false);
    ASSERT_TRUE(view->actionBuilder().draft().pendingForkPrompt);
    const auto* repoint = std::get_if<ActionDraft::StepRepoint>(&view->actionBuilder().draft().pendingForkPrompt->value);
    ASSERT_TRUE(repoint);
    EXPECT_EQ(repoint->stepIndex, 1);
    EXPECT_EQ(repoint->builtInID, "fix");
    EXPECT_EQ(repoint->builtInTitle, "Fix");
    EXPECT_EQ(repoint->forkID, customActions.actions().last().actionID());
    EXPECT_EQ(repoint->forkName, "My Fix");
    EXPECT_EQ(view->actionBuilder().draft().buildState, BuildState::collapsed) << "the question survives the reset";
    EXPECT_EQ(view->actionBuilder().draft().pendingForkPrompt->title(), "Use “My Fix” in your dictation pipeline?");

    fork(0, false);  // the step there is the copy step: nothing to switch
    EXPECT_FALSE(view->actionBuilder().draft().pendingForkPrompt);
    fork(7, false);  // no such step
    EXPECT_FALSE(view->actionBuilder().draft().pendingForkPrompt);
    fork(std::nullopt, false);  // not started from a step
    EXPECT_FALSE(view->actionBuilder().draft().pendingForkPrompt);
    fork(1, true);  // a rebuild of the fork
    EXPECT_FALSE(view->actionBuilder().draft().pendingForkPrompt);
}

TEST_F(ActionBuilderModelTest, ASaveTheStoreCannotWriteKeepsTheReviewOpenWithTheReason) {
    // The store's folder is a plain file: nothing can be written below it.
    const QString blocker = dir.path() + QStringLiteral("/blocked");
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    CustomActionStore unwritable(sequences, defaults, blocker + QStringLiteral("/custom-actions.json"));
    auto env = environment();
    env.customActions = &unwritable;
    SettingsModel failing(SettingsModel::Callbacks{}, env);
    ActionBuilderModel& builder = failing.actionBuilder();
    ActionDraft& draft = builder.draft();
    draft.newActionName = QStringLiteral("Shout");
    draft.newActionPrompt = QStringLiteral("Loud");
    builder.enterReview(std::nullopt);

    EXPECT_FALSE(builder.saveReviewed(std::nullopt));
    EXPECT_EQ(draft.buildState, BuildState::review);
    ASSERT_TRUE(draft.builderMessage);
    EXPECT_TRUE(draft.builderMessage->startsWith("Couldn’t save “Shout”: ")) << draft.builderMessage->toStdString();
    EXPECT_FALSE(QFile::exists(blocker + QStringLiteral("/custom-actions.json")));
    // Trying again does not make a second copy of the action.
    EXPECT_FALSE(builder.saveReviewed(std::nullopt));
    EXPECT_EQ(unwritable.actions().size(), 1);
}

}  // namespace
