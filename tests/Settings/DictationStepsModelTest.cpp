// The post-dictation steps editor: the first start, templates and the "Current" mark, unchecked
// steps and their stored form, problems of steps that cannot run, the "Add Step" menu, the notes,
// and a list that follows a deleted action instead of writing it back.
#include "Settings/SettingsFixture.h"

#include "Popup/LineClampLabel.h"
#include "Settings/DictationStepsSectionView.h"
#include "Settings/DictationStepsModel.h"
#include "Platform/StoredSettings.h"
#include "Settings/SettingsTable.h"
#include "support/MissingCollaborator.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

using settings_test::SettingsFixture;
using Step = DictationAutomation::Step;

namespace {

class DictationStepsModelTest : public ::testing::Test, protected SettingsFixture {
protected:
    SettingsModel::Environment env() {
        SettingsModel::Environment e = environment();
        e.actions = [this] { return ActionRegistry::defaults() + customActions.textActions() + extraActions; };
        e.accessibilityTrusted = [this] { return trusted; };
        e.requestAccessibility = [this] { return trusted ? QString() : QStringLiteral("The X server lacks XTEST."); };
        return e;
    }
    QStringList stored() const {
        return defaults.stringArray(DictationAutomation::kStepsKey).value_or(QStringList{"<none>"});
    }
    DictationStepsModel& model() { return view.dictationStepsEditor(); }

    bool trusted = false;
    SettingsModel view{SettingsModel::Callbacks{}, env()};
};

// The steps editor works over the settings table alone: what it asks of the program comes in
// its constructor, a missing answer is named, and its switch is the stored setting both ways.
TEST_F(DictationStepsModelTest, BuiltOverTheTableAloneItNamesAMissingAnswerAndKeepsTheSwitchStored) {
    SettingsTable table(defaults);
    using Env = DictationStepsModel::Environment;
    const auto full = [this] {
        return Env{[] { return ActionRegistry::defaults(); }, [this] { return trusted; },
                   [] { return QStringLiteral("The X server lacks XTEST."); }};
    };
    testing_support::expectEachMissingOneIsNamed<Env>(
        {
            {"action catalogue", [](Env& e) { e.actions = nullptr; }},
            {"accessibility check", [](Env& e) { e.accessibilityTrusted = nullptr; }},
            {"accessibility request", [](Env& e) { e.requestAccessibility = nullptr; }},
        },
        full, [&](Env e) { DictationStepsModel built(table, customActions, defaults, std::move(e)); });

    DictationStepsModel steps(table, customActions, defaults, full());
    int changes = 0;
    QObject::connect(&steps, &DictationStepsModel::changed, [&] { ++changes; });
    steps.setEnabled(true);
    EXPECT_TRUE(defaults.value(StoredSettings::Key::dictationAutomationEnabled).toBool());
    defaults.set(StoredSettings::Key::dictationAutomationEnabled, false);  // written by someone else
    EXPECT_FALSE(steps.enabled());
    EXPECT_EQ(changes, 2);
    steps.requestAccessibility();
    EXPECT_EQ(steps.accessibilityAnswer(), "The X server lacks XTEST.");
}

TEST_F(DictationStepsModelTest, TheFirstStartShowsCopyFixPasteSavedAndReady) {
    model().load();
    ASSERT_EQ(model().steps().size(), 3);
    EXPECT_EQ(model().steps()[1].step, Step::action("fix"));
    EXPECT_EQ(model().currentTemplateID(), "copy-fix-paste");
    EXPECT_FALSE(model().enabled());
    EXPECT_EQ(model().savedAndReadyNote(),
              "The steps below are saved and ready — they just don’t run yet. Switch this on, or press Use on a "
              "template, to start using them.");
    EXPECT_EQ(model().summary(), "Transcript → Copy to Clipboard → Fix → Paste into Active App");
    EXPECT_TRUE(model().showsPasteNote());
    EXPECT_TRUE(model().needsAccessibility());
    EXPECT_EQ(stored(), QStringList{"<none>"}) << "showing the list writes nothing";

    DictationStepsSectionView section(view);
    QStringList badges;
    for (const QLabel* l : section.templates()->findChildren<QLabel*>("current")) badges << l->text();
    EXPECT_EQ(badges, QStringList{"Current"});
    EXPECT_TRUE(section.accessibilityButton()->isVisibleTo(&section));
    section.accessibilityButton()->click();
    EXPECT_EQ(model().accessibilityAnswer(), "The X server lacks XTEST.");

    trusted = true;
    EXPECT_FALSE(model().needsAccessibility());
}

TEST_F(DictationStepsModelTest, UseReplacesTheListAndSwitchesTheStepsOn) {
    model().load();
    model().applyTemplate("paste-as-spoken");
    EXPECT_EQ(stored(), QStringList{"paste"});
    EXPECT_TRUE(defaults.boolean("dictationAutomationEnabled"));
    EXPECT_EQ(model().currentTemplateID(), "paste-as-spoken");
    EXPECT_TRUE(model().savedAndReadyNote().isEmpty());
}

TEST_F(DictationStepsModelTest, UncheckedStepsKeepTheirPlaceAndLoseTheCurrentMark) {
    model().load();
    model().setStepEnabled(0, false);
    EXPECT_EQ(stored(), (QStringList{"off:copy", "action:fix", "paste"}));
    EXPECT_FALSE(model().currentTemplateID());
    EXPECT_EQ(model().summary(), "Transcript → Fix → Paste into Active App");
    model().setStepEnabled(0, true);
    EXPECT_EQ(model().currentTemplateID(), "copy-fix-paste");

    // Moving exchanges neighbours and keeps each check box; the ends cannot move further.
    model().setStepEnabled(2, false);
    model().moveStep(2, -1);
    EXPECT_EQ(stored(), (QStringList{"copy", "off:paste", "action:fix"}));
    model().moveStep(0, -1);
    model().moveStep(2, 1);
    EXPECT_EQ(stored(), (QStringList{"copy", "off:paste", "action:fix"}));
    const auto rows = model().rows();
    EXPECT_FALSE(rows.first().canMoveEarlier);
    EXPECT_FALSE(rows.last().canMoveLater);
    EXPECT_TRUE(rows[1].canMoveEarlier && rows[1].canMoveLater);

    // Every step unchecked with the switch on, then an empty list: the orange notes.
    model().setEnabled(true);
    model().setStepEnabled(0, false);
    model().setStepEnabled(2, false);
    EXPECT_EQ(model().noActiveStepsWarning(),
              "Every step is unchecked — dictation falls back to the save chooser until one is on.");
    EXPECT_TRUE(model().summary().isEmpty());
    for (int i = 0; i < 3; ++i) model().removeStep(0);
    EXPECT_EQ(model().noActiveStepsWarning(), "No steps yet — dictation falls back to the save chooser until you add one.");
    EXPECT_EQ(stored(), QStringList{});
    EXPECT_TRUE(model().enabled()) << "the switch stays as the user left it";
}

TEST_F(DictationStepsModelTest, StepsThatCannotRunSayWhy) {
    defaults.set(DictationAutomation::kStepsKey, QVariantList{"action:translate", "action:gone", "paste"});
    model().load();
    const auto rows = model().rows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].label, "Translate");
    EXPECT_EQ(rows[0].problem, "Translate needs a language choice — it can’t run as a dictation step");
    EXPECT_EQ(rows[0].symbol, "exclamationmark.triangle");
    EXPECT_TRUE(rows[0].subtitle.isEmpty()) << "a problem replaces the subtitle";
    EXPECT_EQ(rows[1].label, "Missing action");
    EXPECT_EQ(rows[1].problem, "This step’s action no longer exists — remove the step");
    EXPECT_FALSE(rows[1].actionID) << "no detail for a missing action";
    EXPECT_EQ(model().summary(), "Transcript → Translate → Missing action → Paste into Active App");

    DictationStepsSectionView section(view);
    QStringList problems;
    for (const LineClampLabel* l : section.steps()->findChildren<LineClampLabel*>("problem")) problems << l->text();
    EXPECT_EQ(problems.size(), 2);
    EXPECT_EQ(section.steps()->findChildren<QToolButton*>("info").size(), 1) << "only the found action has an info button";
}

TEST_F(DictationStepsModelTest, TheAddStepMenuOffersOnlyActionsThatRunWithoutThePopup) {
    TextAction image = action("custom-image", "Read Image");
    image.imageSource = ImageSource::ocr;
    TextAction smart = action("custom-smart", "Open It");
    smart.envelope = true;
    TextAction delivering = action("custom-deliver", "To Notes");
    delivering.destination = QStringLiteral("notes");
    TextAction plain = action("custom-shout", "Shout");
    extraActions = {image, smart, delivering, plain};

    QStringList titles;
    for (const auto& item : model().addStepMenu()) titles << item.title;
    EXPECT_EQ(titles.mid(0, 2), (QStringList{"Copy to Clipboard", "Paste into Active App"}));
    EXPECT_TRUE(titles.contains("Shout"));
    for (const QString& refused : {"Translate", "Read Image", "Open It", "To Notes"})
        for (const QString& t : titles) EXPECT_FALSE(t.startsWith(refused)) << t.toStdString();
    EXPECT_TRUE(std::any_of(titles.begin(), titles.end(), [](const QString& t) { return t.startsWith("Fix — "); }));

    model().load();
    model().appendStep(Step::action("custom-shout"));
    model().appendStep(Step::action("custom-shout"));
    EXPECT_EQ(stored().mid(3), (QStringList{"action:custom-shout", "action:custom-shout"}));
    model().toggleDetail("custom-shout");
    const auto rows = model().rows();
    EXPECT_TRUE(rows[3].expanded && rows[4].expanded) << "the detail is keyed by the action";
    EXPECT_EQ(rows[3].description, "Do it:");
}

TEST_F(DictationStepsModelTest, ADeletedActionsStepIsNeverWrittenBack) {
    CustomActionStore::Fields fields;
    fields.name = QStringLiteral("Shout");
    fields.prompt = QStringLiteral("Upper-case {{text}}");
    const CustomAction shout = customActions.add(fields);
    const QString id = CustomActionStore::textAction(shout).id;
    model().load();
    model().appendStep(Step::action(id));
    ASSERT_EQ(stored().last(), "action:" + id);

    // Elsewhere: the action is deleted and another added, so the count stays the same.
    customActions.remove(shout.id);
    fields.name = QStringLiteral("Whisper");
    customActions.add(fields);
    EXPECT_EQ(model().steps().size(), 3) << "the list shows the pruned steps";
    model().setStepEnabled(0, false);
    for (const QString& s : stored()) EXPECT_FALSE(s.contains(id)) << s.toStdString();
}

}  // namespace
