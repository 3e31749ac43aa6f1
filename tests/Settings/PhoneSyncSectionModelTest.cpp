// The iPhone Sync tab: sections by the two switches and the folder's presence, the stale
// action choice, and the coordinator calls of the switches.
#include "Settings/SettingsFixture.h"

#include "Settings/PhoneSyncSectionModel.h"
#include "support/FakeCloudFolder.h"

#include <gtest/gtest.h>

using settings_test::SettingsFixture;

namespace {

class PhoneSyncSectionModelTest : public ::testing::Test, protected SettingsFixture {
protected:
    SettingsModel::Environment env() {
        SettingsModel::Environment e = environment();
        e.cloudFolder = &cloud;
        return e;
    }
    QStringList headers(const SettingsSectionModel& section) {
        QStringList out;
        for (const SettingsRow& row : section.rows())
            if (row.kind == SettingsRow::Kind::header) out << row.text;
        return out;
    }
    FakeCloudFolder cloud{dir.path()};
};

TEST_F(PhoneSyncSectionModelTest, SectionsFollowTheSwitchesAndTheFolder) {
    struct Case {
        bool handoff, sync, available;
        bool actionSection, openButton, warning, switchEnabled;
    };
    const Case cases[] = {
        {false, false, true, false, false, false, true},
        {true, false, true, false, false, false, true},  // a stored hand-off never runs here
        {false, true, true, true, true, false, true},
        {false, false, false, false, false, true, false},
        {false, true, false, true, true, true, false},  // already on: stays shown, button still there
    };
    for (const Case& c : cases) {
        const std::string label = std::string(c.handoff ? "handoff " : "") + (c.sync ? "sync " : "") +
                                  (c.available ? "folder" : "no folder");
        defaults.set("phoneHandoffEnabled", c.handoff);
        defaults.set("phoneSyncEnabled", c.sync);
        cloud.available = c.available;
        SettingsModel view({}, env());
        PhoneSyncSectionModel section(view, cloud);
        QStringList expected{"From a Nearby iPhone (Universal Clipboard)", "Through a synced folder (works anywhere)"};
        if (c.actionSection) expected << "Action to Run on iPhone Text";
        EXPECT_EQ(headers(section), expected) << label;
        EXPECT_EQ(section.row("phoneSyncAutoActionID").has_value(), c.actionSection) << label;
        EXPECT_EQ(section.row("openFolder").has_value(), c.openButton) << label;
        EXPECT_EQ(section.row("howTo").has_value(), c.openButton) << label;
        const auto warning = section.row("folderWarning");
        EXPECT_EQ(warning.has_value(), c.warning) << label;
        if (warning) {
            EXPECT_EQ(warning->text, cloud.unavailableReason());
            EXPECT_EQ(warning->tone, SettingsRow::Tone::orange);
        }
        EXPECT_EQ(section.row("phoneSyncEnabled")->enabled, c.switchEnabled) << label;
        EXPECT_EQ(section.row("phoneSyncEnabled")->value.toBool(), c.sync) << label;
        EXPECT_FALSE(section.row("phoneHandoffEnabled")->enabled) << label;
        EXPECT_FALSE(section.row("phoneHandoffEnabled")->value.toBool()) << label;
    }
    SettingsModel view({}, env());
    PhoneSyncSectionModel section(view, cloud);
    EXPECT_EQ(section.row("handoffText")->text,
              "Linux has no Universal Clipboard, so text copied on a phone never arrives this way.");
    EXPECT_EQ(section.row("phoneSyncEnabled")->text,
              "Sync action results to the “Quillory Sync” folder in your home folder");
    section.change("howTo", true);
    EXPECT_TRUE(section.row("howToSend")->markdown);
    EXPECT_TRUE(section.row("howToGet")->text.contains("“Quillory Sync”"));
}

TEST_F(PhoneSyncSectionModelTest, AStaleChoiceIsShownLastWithItsReason) {
    TextAction delivering = action("custom-post", "Post it");
    delivering.destination = QStringLiteral("webhook:json:https://hooks.example.com/x");
    extraActions = {delivering};
    defaults.set("phoneSyncEnabled", true);
    SettingsModel view({}, env());
    PhoneSyncSectionModel section(view, cloud);

    // The default "fix" is eligible: no extra entry, no warning, the guide's subtitle.
    SettingsRow picker = *section.row("phoneSyncAutoActionID");
    EXPECT_EQ(picker.selectedLabel(), "Fix — Spelling & Grammar");
    EXPECT_FALSE(section.row("actionWarning"));
    for (const SettingsChoice& c : picker.choices) EXPECT_NE(c.value, "custom-post") << "it can’t run unattended";

    const struct {
        const char* stored;
        QString label;
        const char* reasonPart;
    } cases[] = {
        {"custom-gone", "Deleted action (can’t run)", "The action this pointed at no longer exists — pick another one."},
        {"custom-post", "Post it (can’t run)", "Settings → iPhone Sync"},
    };
    for (const auto& c : cases) {
        section.change("phoneSyncAutoActionID", QString::fromLatin1(c.stored));
        picker = *section.row("phoneSyncAutoActionID");
        EXPECT_EQ(picker.choices.last().label, c.label);
        EXPECT_EQ(picker.selectedLabel(), c.label);
        const auto warning = section.row("actionWarning");
        ASSERT_TRUE(warning) << c.stored;
        EXPECT_TRUE(warning->text.contains(QString::fromUtf8(c.reasonPart))) << warning->text.toStdString();
        EXPECT_EQ(warning->tone, SettingsRow::Tone::orange);
    }
    section.change("phoneSyncAutoActionID", QStringLiteral("organize"));
    EXPECT_EQ(defaults.string("phoneSyncAutoActionID").value_or(QString()), "organize");
    EXPECT_FALSE(section.row("actionWarning"));
    EXPECT_FALSE(section.row("phoneSyncAutoActionID")->selectedLabel().endsWith("(can’t run)"));
}

TEST_F(PhoneSyncSectionModelTest, TheSwitchesCallTheCoordinator) {
    int triggers = 0, sync = 0, opened = 0;
    SettingsModel view(SettingsModel::Callbacks{}, env());
    QObject::connect(&view, &SettingsModel::triggersChanged, [&] { ++triggers; });
    QObject::connect(&view, &SettingsModel::phoneSyncChanged, [&] { ++sync; });
    QObject::connect(&view, &SettingsModel::openPhoneSyncFolderRequested, [&] { ++opened; });
    PhoneSyncSectionModel section(view, cloud);
    section.rows();
    EXPECT_EQ(triggers + sync + opened, 0) << "drawing calls nothing";
    // The hand-off switch cannot be turned on here: a change reaching it stores and calls nothing.
    section.change("phoneHandoffEnabled", true);
    EXPECT_EQ(triggers, 0);
    EXPECT_FALSE(defaults.value("phoneHandoffEnabled").isValid());
    section.change("phoneSyncEnabled", true);
    EXPECT_EQ(sync, 1);
    section.change("phoneSyncEnabled", true);
    EXPECT_EQ(sync, 1) << "no change, no call";
    section.press("openFolder");
    EXPECT_EQ(opened, 1);
}

}  // namespace
