// The "Action Sequences" section's rules over a real sequence store in a temporary folder: adding
// from the field, renaming, the step rows with their badges and buttons, the rules' verdict in
// its colour, step edits, deleting with the automatic rules, and a save that fails.
#include "Platform/UserDefaults.h"
#include "Settings/SettingsFixture.h"

#include "Actions/ActionUsage.h"
#include "Settings/ActionSequencesModel.h"

#include <QFile>

#include <gtest/gtest.h>

using settings_test::SettingsFixture;
using Tone = ActionSequencesModel::Tone;

namespace {

class ActionSequencesModelTest : public ::testing::Test, protected SettingsFixture {
protected:
    ActionSequence stored(const QString& name, const QStringList& steps) {
        const ActionSequence sequence{QUuid::createUuid(), name, steps};
        QList<ActionSequence> list = sequences.sequences();
        list.append(sequence);
        sequences.setSequences(list);
        return sequence;
    }
    // What a fresh store reads back from the file.
    QList<ActionSequence> onDisk() const {
        UserDefaults unused;
        return ActionSequenceStore(unused, dir.path() + QStringLiteral("/action-sequences.json")).sequences();
    }
    ActionSequencesModel::Editor editorOf(const ActionSequencesModel& model, const QUuid& id) {
        for (const auto& e : model.editors())
            if (e.sequence.id == id) return e;
        ADD_FAILURE() << "no editor";
        return {};
    }
    static QStringList titles(const ActionSequencesModel::Editor& e) {
        QStringList list;
        for (const auto& row : e.steps) list << row.number + QLatin1Char(' ') + row.title;
        return list;
    }
};

TEST_F(ActionSequencesModelTest, TheFieldAddsATrimmedSequenceAtTheEndOrNothing) {
    struct Case {
        QString typed;
        std::optional<QString> added;
    };
    const QList<Case> cases = {
        {"  Work  ", "Work"}, {"\tTwo words\t", "Two words"}, {"   ", std::nullopt}, {"", std::nullopt}, {"\t \t", std::nullopt},
        // Two sequences may share a name.
        {"Work", "Work"}};
    SettingsModel view({}, environment());
    ActionSequencesModel model(view, sequences, customActions, desktop);
    stored("First", {"fix"});
    sequences.persist();
    QStringList expected{"First"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        model.setNewSequenceName(c.typed);
        EXPECT_EQ(model.canAddSequence(), c.added.has_value());
        model.addSequenceFromField();
        if (c.added) {
            expected << *c.added;
            EXPECT_EQ(model.newSequenceName(), QString()) << "the field empties";
        } else {
            EXPECT_EQ(model.newSequenceName(), c.typed) << "the field keeps its text";
        }
        QStringList names;
        for (const ActionSequence& s : onDisk()) names << s.name;
        EXPECT_EQ(names, expected);
    }
    const ActionSequencesModel::Editor last = model.editors().last();
    EXPECT_TRUE(last.sequence.stepIDs.isEmpty());
    EXPECT_TRUE(last.steps.isEmpty());
    EXPECT_EQ(last.status, "No steps yet — add at least one action.");
    EXPECT_EQ(last.statusTone, Tone::orange);
    EXPECT_NE(model.editors()[1].sequence.id, last.sequence.id);
}

TEST_F(ActionSequencesModelTest, EveryTextTypedIsStoredAsItIsAndTheNameOutlivesTheSequence) {
    SettingsModel view({}, environment());
    ActionSequencesModel model(view, sequences, customActions, desktop);
    const ActionSequence sequence = stored("Work", {"fix"});
    for (const QString& text : {QStringLiteral("Wor"), QStringLiteral("Wo"), QStringLiteral(""), QStringLiteral(" W ")}) {
        model.renameSequence(sequence, text);
        EXPECT_EQ(model.sequenceName(sequence), text);
        ASSERT_EQ(onDisk().size(), 1);
        EXPECT_EQ(onDisk().first().name, text) << "every keystroke is saved";
    }
    sequences.setSequences({});
    EXPECT_EQ(model.sequenceName(sequence), "Work") << "a deleted sequence reads as it was passed in";
}

TEST_F(ActionSequencesModelTest, AddStepOffersOnlyWhatCanRunAsAStep) {
    SettingsModel view({}, environment());
    ActionSequencesModel model(view, sequences, customActions, desktop);
    auto ids = [&] {
        QStringList list;
        for (const TextAction& a : model.stepChoices()) list << a.id;
        return list;
    };
    EXPECT_EQ(ids(), (QStringList{"fix", "organize", "plain-text", "clean-link"})) << "every built-in but Translate";

    TextAction image = action("custom-ocr", "Read Text");
    image.imageSource = ImageSource::ocr;
    TextAction languages = action("custom-say", "Say It In");
    languages.languages = QStringList{"German"};
    TextAction smart = action("custom-smart", "Smart");
    smart.envelope = true;
    TextAction notes = action("custom-notes", "To Notes");
    notes.destination = QStringLiteral("notes");
    extraActions = {image, smart, languages, notes};
    EXPECT_EQ(ids(), (QStringList{"fix", "organize", "plain-text", "clean-link", "custom-smart", "custom-notes"}));
}

TEST_F(ActionSequencesModelTest, RowsBadgesAndTheVerdictInItsColour) {
    TextAction smart = action("custom-smart", "Summarise");
    smart.envelope = true;
    TextAction notes = action("custom-notes", "Keep");
    notes.destination = QStringLiteral("notes");
    TextAction odd = action("custom-odd", "Odd");
    odd.destination = QStringLiteral("carrier-pigeon:north");
    extraActions = {smart, notes, odd};
    SettingsModel view({}, environment());
    ActionSequencesModel model(view, sequences, customActions, desktop);

    struct Case {
        QStringList steps;
        QStringList badges;
        QString status;
        Tone tone;
    };
    const QList<Case> cases = {
        {{"fix", "plain-text"}, {"", ""}, "Copy → Fix → Plain Text", Tone::secondary},
        {{"custom-smart", "fix"}, {"SMART", ""}, "Summarise is a smart action, so it can only be the last step.", Tone::orange},
        {{"fix", "custom-smart"}, {"", "SMART"}, "Copy → Fix → Summarise", Tone::secondary},
        {{"custom-notes", "fix"}, {"→ Notes", ""}, "Keep delivers its result somewhere, so it can only be the last step.", Tone::orange},
        {{"custom-odd", "fix"}, {"→ …", ""}, "Odd delivers its result somewhere, so it can only be the last step.", Tone::orange},
        {{"fix", "custom-odd"}, {"", "→ …"}, "Copy → Fix → Odd", Tone::secondary},
        {{"fix", "translate"}, {"", ""}, "Translate needs a language choice — it can’t run as a sequence step.", Tone::orange},
        {{}, {}, "No steps yet — add at least one action.", Tone::orange},
        // A missing action turns the line red whatever the other steps are.
        {{"translate", "custom-gone"}, {"", ""}, "A step’s action was deleted — remove the flagged step.", Tone::red},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps.join(',').toStdString());
        sequences.setSequences({});
        const ActionSequence sequence = stored("S", c.steps);
        const ActionSequencesModel::Editor e = editorOf(model, sequence.id);
        QStringList badges;
        for (const auto& row : e.steps) badges << row.badge;
        EXPECT_EQ(badges, c.badges);
        EXPECT_EQ(e.status, c.status);
        EXPECT_EQ(e.statusTone, c.tone);
    }
    const auto missing = editorOf(model, sequences.sequences().first().id).steps[1];
    EXPECT_EQ(missing.title, "Missing action");
    EXPECT_EQ(missing.titleTone, Tone::red);
    EXPECT_EQ(missing.symbol, "exclamationmark.triangle");
    const auto present = editorOf(model, sequences.sequences().first().id).steps[0];
    EXPECT_EQ(present.title, "Translate");
    EXPECT_EQ(present.symbol, "globe");
    EXPECT_EQ(present.titleTone, Tone::primary);
}

TEST_F(ActionSequencesModelTest, MoveButtonsAreEnabledAwayFromTheEnds) {
    SettingsModel view({}, environment());
    ActionSequencesModel model(view, sequences, customActions, desktop);
    struct Case {
        QStringList steps;
        QList<std::pair<bool, bool>> earlierLater;
    };
    const QList<Case> cases = {{{"fix"}, {{false, false}}},
                               {{"fix", "organize"}, {{false, true}, {true, false}}},
                               {{"fix", "organize", "plain-text"}, {{false, true}, {true, true}, {true, false}}}};
    for (const Case& c : cases) {
        sequences.setSequences({});
        const auto e = editorOf(model, stored("S", c.steps).id);
        ASSERT_EQ(e.steps.size(), c.earlierLater.size());
        for (int i = 0; i < e.steps.size(); ++i) {
            EXPECT_EQ(e.steps[i].canMoveEarlier, c.earlierLater[i].first) << c.steps.size() << " steps, row " << i;
            EXPECT_EQ(e.steps[i].canMoveLater, c.earlierLater[i].second) << c.steps.size() << " steps, row " << i;
        }
    }
}

TEST_F(ActionSequencesModelTest, StepEditsOnARepeatedActionAndPositionsOutOfRange) {
    SettingsModel view({}, environment());
    ActionSequencesModel model(view, sequences, customActions, desktop);
    const ActionSequence empty = stored("Twice", {});
    model.addSequenceStep(empty, "fix");
    ActionSequence shown = editorOf(model, empty.id).sequence;
    model.addSequenceStep(shown, "fix");
    shown = editorOf(model, empty.id).sequence;
    model.addSequenceStep(shown, "plain-text");
    shown = editorOf(model, empty.id).sequence;
    EXPECT_EQ(titles(editorOf(model, empty.id)), (QStringList{"1. Fix", "2. Fix", "3. Plain Text"}));
    EXPECT_EQ(onDisk().first().stepIDs, (QStringList{"fix", "fix", "plain-text"}));

    model.moveSequenceStep(shown, 2, -1);
    EXPECT_EQ(onDisk().first().stepIDs, (QStringList{"fix", "plain-text", "fix"}));
    shown = editorOf(model, empty.id).sequence;
    model.removeSequenceStep(shown, 0);
    EXPECT_EQ(onDisk().first().stepIDs, (QStringList{"plain-text", "fix"}));
    shown = editorOf(model, empty.id).sequence;

    // Rows that no longer exist: nothing moves, nothing goes.
    for (const auto& [from, offset] : QList<std::pair<int, int>>{{-1, 1}, {2, -1}, {0, -1}, {1, 1}, {0, 2}})
        model.moveSequenceStep(shown, from, offset);
    model.removeSequenceStep(shown, 2);
    model.removeSequenceStep(shown, -1);
    EXPECT_EQ(onDisk().first().stepIDs, (QStringList{"plain-text", "fix"}));
    EXPECT_EQ(sequences.sequences().first().stepIDs, (QStringList{"plain-text", "fix"}));
}

TEST_F(ActionSequencesModelTest, MovingTheSmartStepLaterMakesTheSequenceRunnable) {
    TextAction smart = action("custom-smart", "Summarise");
    smart.envelope = true;
    extraActions = {smart};
    SettingsModel view({}, environment());
    ActionSequencesModel model(view, sequences, customActions, desktop);
    const ActionSequence sequence = stored("Brief", {"custom-smart", "plain-text"});
    EXPECT_TRUE(ShownChoices::eligibleSequences(sequences, view.allActions()).isEmpty());
    model.moveSequenceStep(editorOf(model, sequence.id).sequence, 0, 1);
    const auto e = editorOf(model, sequence.id);
    EXPECT_EQ(e.status, "Copy → Plain Text → Summarise");
    EXPECT_EQ(e.steps[1].badge, "SMART") << "the badge stays on the last step";
    ASSERT_EQ(ShownChoices::eligibleSequences(sequences, view.allActions()).size(), 1) << "now offered to the pickers and the popup";
    EXPECT_EQ(ShownChoices::eligibleSequences(sequences, view.allActions()).first().id, sequence.id);
}

TEST_F(ActionSequencesModelTest, DeletingRemovesTheSequenceItsRulesAndItsCountButCancelKeepsAll) {
    SettingsModel view({}, environment());
    const ActionSequence kept = stored("Keep", {"fix"});
    const ActionSequence doomed = stored("Work", {"fix", "plain-text"});
    sequences.persist();
    defaults.set("autoActions", QVariantMap{{"url", doomed.sequenceID()}, {"email", kept.sequenceID()}, {"phone", "fix"}});
    ActionUsage::record(doomed.sequenceID(), defaults);
    view.appeared();
    ActionSequencesModel model(view, sequences, customActions, desktop);
    ASSERT_EQ(view.choices().autoRules().value("url"), doomed.sequenceID());

    model.requestDelete(doomed);
    EXPECT_EQ(model.deleteTitle(), "Delete “Work”?");
    EXPECT_EQ(model.deleteMessage(),
              "This permanently removes “Work” (its actions are kept). Any Automatic Actions rule using it is cleared.");
    model.dismissDelete();
    EXPECT_FALSE(model.pendingDelete());
    EXPECT_EQ(onDisk().size(), 2);
    EXPECT_EQ(defaults.dictionary("autoActions").value_or(QVariantMap()).size(), 3);

    model.requestDelete(doomed);
    model.confirmDelete();
    EXPECT_FALSE(model.pendingDelete());
    ASSERT_EQ(onDisk().size(), 1);
    EXPECT_EQ(onDisk().first().id, kept.id);
    EXPECT_EQ(defaults.dictionary("autoActions").value_or(QVariantMap()),
              (QVariantMap{{"email", kept.sequenceID()}, {"phone", "fix"}}));
    EXPECT_FALSE(view.choices().autoRules().contains("url")) << "the Automatic Actions picker shows Do nothing";
    EXPECT_EQ(view.choices().autoRules().value("email"), kept.sequenceID());
    EXPECT_EQ(ActionUsage::count(doomed.sequenceID(), defaults), 0);
    view.disappeared();
}

TEST_F(ActionSequencesModelTest, AChangeThatCannotBeSavedSaysSoUntilASaveSucceeds) {
    // The store's folder is a plain file: nothing can be written below it.
    const QString blocker = dir.path() + QStringLiteral("/blocked");
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ActionSequenceStore unwritable(defaults, blocker + QStringLiteral("/action-sequences.json"));
    auto env = environment();
    env.sequenceStore = &unwritable;
    SettingsModel view({}, env);
    ActionSequencesModel model(view, unwritable, customActions, desktop);
    int redraws = 0;
    QObject::connect(&model, &ActionSequencesModel::changed, [&] { ++redraws; });
    EXPECT_FALSE(model.saveFailure());

    model.setNewSequenceName("Work");
    model.addSequenceFromField();
    ASSERT_TRUE(model.saveFailure());
    EXPECT_EQ(*model.saveFailure(), "Couldn’t save your sequences — this change will be lost when Quillory quits.");
    ASSERT_EQ(model.editors().size(), 1) << "the edit shows all the same";
    const ActionSequence shown = model.editors().first().sequence;
    model.addSequenceStep(shown, "fix");
    EXPECT_TRUE(model.saveFailure());
    EXPECT_EQ(model.editors().first().sequence.stepIDs, QStringList{"fix"});

    // Once the folder can be made, the next change saves the whole list and the line goes.
    ASSERT_TRUE(QFile::remove(blocker));
    const int before = redraws;
    model.renameSequence(model.editors().first().sequence, "Work 2");
    EXPECT_FALSE(model.saveFailure());
    EXPECT_GT(redraws, before);
    const ActionSequenceStore reread(defaults, blocker + QStringLiteral("/action-sequences.json"));
    ASSERT_EQ(reread.sequences().size(), 1);
    EXPECT_EQ(reread.sequences().first().name, "Work 2");
    EXPECT_EQ(reread.sequences().first().stepIDs, QStringList{"fix"});
}

}  // namespace
