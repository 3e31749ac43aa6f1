// The "Automatic Actions" rows: one picker per kind of copy over the eligible actions and
// sequences, written straight into the stored rules.
#include "Settings/SettingsFixture.h"

#include "Settings/AutomaticActionsSection.h"

#include <gtest/gtest.h>

using settings_test::SettingsFixture;

namespace {

class AutomaticActionsSectionTest : public ::testing::Test, protected SettingsFixture {};

TEST_F(AutomaticActionsSectionTest, PickersListTheEligibleTargetsWithoutASeparatorWhenNoSequenceIs) {
    extraActions = {action("custom-shout", "Shout")};
    SettingsModel view({}, environment());
    AutomaticActionsSection section(view);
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

TEST_F(AutomaticActionsSectionTest, ASequenceRuleAndItsShowFirstSwitch) {
    const ActionSequence sequence{QUuid::createUuid(), QStringLiteral("Fix then tidy"), {"fix", "organize"}};
    sequences.setSequences({sequence});
    defaults.set("autoActionsShowMenu", QVariantList{"url"});
    SettingsModel view({}, environment());
    view.appeared();
    AutomaticActionsSection section(view);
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
