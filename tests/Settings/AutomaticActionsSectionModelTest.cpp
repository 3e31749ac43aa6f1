// The "Automatic Actions" rows: one picker per kind of copy over the eligible actions and
// sequences, written straight into the stored rules.
#include "Settings/SettingsFixture.h"

#include "Settings/AutomaticActionsSectionModel.h"
#include "Settings/SettingsComboBox.h"

#include <gtest/gtest.h>

using settings_test::SettingsFixture;

namespace {

class AutomaticActionsSectionModelTest : public ::testing::Test, protected SettingsFixture {};

TEST_F(AutomaticActionsSectionModelTest, PickersListTheEligibleTargetsWithoutASeparatorWhenNoSequenceIs) {
    extraActions = {action("custom-shout", "Shout")};
    SettingsModel view({}, environment());
    AutomaticActionsSectionModel section(view, defaults, customActions, sequences);
    QStringList titles;
    for (const SettingsRow& row : section.rows())
        if (row.kind == SettingsRow::Kind::picker) titles << row.text;
    EXPECT_EQ(titles, (QStringList{"When I copy a link", "When I copy an email address", "When I copy a phone number",
                                   "When I copy a number", "When I copy JSON", "When I copy formatted text"}));
    const auto choices = section.row("auto.phone")->choices;
    EXPECT_EQ(choices.first().label, "Do nothing");
    EXPECT_EQ(choices.first().value, QString());
    EXPECT_EQ(choices[1].label, "Fix — Spelling & Grammar");
    EXPECT_EQ(choices.last().label, "Shout") << "a custom action shows its title alone";
    for (const SettingsChoice& c : choices) EXPECT_FALSE(c.separatorBefore) << c.label.toStdString();
    EXPECT_FALSE(section.row("autoMenu.phone")) << "no switch without a rule";
}

// Every picker lists every action; a name from an older file may be megabytes long, and a menu
// measures each entry to size itself: an entry shows its first 60 characters, its value whole.
TEST(SettingsComboBoxTest, AnEntryShowsItsFirstSixtyCharactersAndKeepsItsValue) {
    SettingsComboBox box;
    box.addChoice(QString(2000000, QLatin1Char('W')), QStringLiteral("custom-huge"));
    box.addChoice(QStringLiteral("Fix"), QStringLiteral("fix"));
    EXPECT_EQ(box.itemText(0), QString(60, QLatin1Char('W')) + QStringLiteral("…"));
    EXPECT_EQ(box.itemData(0).toString(), QStringLiteral("custom-huge"));
    EXPECT_EQ(box.itemText(1), QStringLiteral("Fix"));
    SettingsComboBox cut;
    cut.addChoice(QString(60, QLatin1Char('W')) + QStringLiteral("…"), QStringLiteral("x"));
    cut.addChoice(QStringLiteral("Fix"), QStringLiteral("fix"));
    EXPECT_EQ(box.sizeHint(), cut.sizeHint()) << "the long name is never measured whole";
}

TEST_F(AutomaticActionsSectionModelTest, ASequenceRuleAndItsShowFirstSwitch) {
    const ActionSequence sequence{QUuid::createUuid(), QStringLiteral("Fix then tidy"), {"fix", "organize"}};
    sequences.setSequences({sequence});
    defaults.set("autoActionsShowMenu", QVariantList{"url"});
    SettingsModel view({}, environment());
    view.appeared();
    AutomaticActionsSectionModel section(view, defaults, customActions, sequences);
    const auto choices = section.row("auto.phone")->choices;
    ASSERT_EQ(choices.last().label, "Fix then tidy");
    EXPECT_TRUE(choices.last().separatorBefore);

    const QString sequenceID = QStringLiteral("sequence-") + sequence.id.toString(QUuid::WithoutBraces).toUpper();
    EXPECT_EQ(choices.last().value, sequenceID);
    section.change("auto.phone", sequenceID);
    EXPECT_EQ(defaults.dictionary("autoActions").value_or(QVariantMap()), (QVariantMap{{"phone", sequenceID}}));
    ASSERT_TRUE(section.row("autoMenu.phone"));
    EXPECT_FALSE(section.row("autoMenu.phone")->value.toBool());
    EXPECT_EQ(section.row("autoMenu.phone")->indent, 12);

    // The switch changes only its own kind in the stored list.
    section.change("autoMenu.phone", true);
    EXPECT_EQ(defaults.stringArray("autoActionsShowMenu").value_or(QStringList()), (QStringList{"url", "phone"}));
    section.change("autoMenu.phone", false);
    EXPECT_EQ(defaults.stringArray("autoActionsShowMenu").value_or(QStringList()), (QStringList{"url"}));
    section.change("autoMenu.phone", true);

    // "Do nothing" removes the rule and hides the switch; the show-first mark stays for later.
    section.change("auto.phone", QString());
    EXPECT_FALSE(defaults.dictionary("autoActions").value_or(QVariantMap()).contains("phone"));
    EXPECT_FALSE(section.row("autoMenu.phone"));
    section.change("auto.phone", QStringLiteral("fix"));
    EXPECT_TRUE(section.row("autoMenu.phone")->value.toBool());
    view.disappeared();
}

}  // namespace
