// The hot-key row: registering at once, the red message and the revert after a refusal, and
// the cautions for combinations another program holds.
#include "Settings/SettingsFixture.h"

#include "Platform/KeyLabel.h"
#include "Settings/ClipboardHistorySectionModel.h"
#include "Settings/HotKeyPicker.h"
#include "Settings/ShortcutsSectionModel.h"
#include "support/FakeGlobalHotKeys.h"

#include <gtest/gtest.h>

using settings_test::SettingsFixture;

namespace {

// The fixture's hot keys are what the rows ask about other programs' combinations.
class HotKeyPickerTest : public ::testing::Test, protected SettingsFixture {};

TEST_F(HotKeyPickerTest, ARefusalShowsTheMessageAndPutsThePreviousChoiceBack) {
    struct Case {
        bool answer;
        const char* previous;
        const char* chosen;
        const char* stored;
        bool message;
        int calls;
    };
    const Case cases[] = {
        {true, "cmd-shift-v", "cmd-shift-9", "cmd-shift-9", false, 1},
        {false, "cmd-shift-v", "cmd-shift-2", "cmd-shift-v", true, 1},
        {true, "cmd-shift-v", "disabled", "disabled", false, 1},
        {false, "disabled", "opt-shift-4", "disabled", true, 1},
        {true, "cmd-shift-v", "cmd-shift-v", "cmd-shift-v", false, 0},  // the same entry again
    };
    for (const Case& c : cases) {
        defaults.set(QStringLiteral("historyHotKey"), QString::fromLatin1(c.previous));
        QStringList calls;
        SettingsModel::Callbacks callbacks;
        callbacks.onHistoryHotKeyChange = [&](const QString& id) {
            calls << id;
            return c.answer;
        };
        SettingsModel view(callbacks, environment());
        ClipboardHistorySectionModel section(view, defaults, *history, clock, pasteRecorder);
        section.change(QStringLiteral("historyHotKey"), QString::fromLatin1(c.chosen));
        const std::string label = std::string(c.previous) + " → " + c.chosen;
        EXPECT_EQ(defaults.string(QStringLiteral("historyHotKey")).value_or(QString()), c.stored) << label;
        EXPECT_EQ(section.row(QStringLiteral("historyHotKey"))->value.toString(), c.stored) << label;
        EXPECT_EQ(calls.size(), c.calls) << label;
        if (c.calls) {
            EXPECT_EQ(calls.first(), c.chosen) << label;
        }
        const auto error = section.row(QStringLiteral("historyHotKey.error"));
        EXPECT_EQ(error.has_value(), c.message) << label;
        if (error) {
            EXPECT_EQ(error->text, "Couldn’t register — that combination may be in use by another app.");
            EXPECT_EQ(error->tone, SettingsRow::Tone::red);
        }
    }
}

TEST_F(HotKeyPickerTest, TheMessageStaysUntilALaterSuccessAndRowsKeepTheirOwn) {
    bool accept = false;
    int historyCalls = 0, captureCalls = 0;
    SettingsModel::Callbacks callbacks;
    callbacks.onHistoryHotKeyChange = [&](const QString&) {
        ++historyCalls;
        return accept;
    };
    callbacks.onHotKeyChange = [&](const QString&) {
        ++captureCalls;
        return true;
    };
    SettingsModel view(callbacks, environment());
    ClipboardHistorySectionModel history(view, defaults, *this->history, clock, pasteRecorder);
    ShortcutsSectionModel shortcuts(view, defaults);

    history.change(QStringLiteral("historyHotKey"), QStringLiteral("cmd-shift-2"));
    EXPECT_TRUE(history.row(QStringLiteral("historyHotKey.error")));
    EXPECT_FALSE(shortcuts.row(QStringLiteral("captureHotKey.error"))) << "the capture row is not marked";
    shortcuts.change(QStringLiteral("captureHotKey"), QStringLiteral("cmd-shift-e"));
    EXPECT_TRUE(history.row(QStringLiteral("historyHotKey.error"))) << "another row's success keeps it";
    EXPECT_EQ(captureCalls, 1);

    accept = true;
    history.change(QStringLiteral("historyHotKey"), QStringLiteral("disabled"));
    EXPECT_FALSE(history.row(QStringLiteral("historyHotKey.error")));
    EXPECT_EQ(historyCalls, 2);

    // A row without a callback takes every choice.
    accept = false;
    view.setHotKeyError(QStringLiteral("overrideHotKey"), HotKeyPicker::kRefused);
    SettingsModel bare({}, environment());
    bare.setHotKeyError(QStringLiteral("overrideHotKey"), HotKeyPicker::kRefused);
    ShortcutsSectionModel bareShortcuts(bare, defaults);
    bareShortcuts.change(QStringLiteral("overrideHotKey"), QStringLiteral("cmd-shift-d"));
    EXPECT_EQ(defaults.string(QStringLiteral("overrideHotKey")).value_or(QString()), "cmd-shift-d");
    EXPECT_FALSE(bareShortcuts.row(QStringLiteral("overrideHotKey.error")));
}

TEST_F(HotKeyPickerTest, CautionsForCombinationsHeldElsewhere) {
    hotKeys.takenElsewhere = {*KeyLabel::chord(QStringLiteral("cmd-shift-7"))};
    SettingsModel view({}, environment());
    ShortcutsSectionModel section(view, defaults);

    defaults.set(QStringLiteral("captureHotKey"), QStringLiteral("cmd-shift-7"));
    const auto conflict = section.row(QStringLiteral("captureHotKey.caution"));
    ASSERT_TRUE(conflict);
    EXPECT_EQ(conflict->tone, SettingsRow::Tone::orange);
    EXPECT_TRUE(conflict->text.contains(QStringLiteral("Ctrl+Shift+7"))) << conflict->text.toStdString();

    defaults.set(QStringLiteral("dictateHotKey"), QStringLiteral("shift-space"));
    const auto note = section.row(QStringLiteral("dictateHotKey.caution"));
    ASSERT_TRUE(note);
    EXPECT_EQ(note->tone, SettingsRow::Tone::secondary);

    defaults.set(QStringLiteral("captureHotKey"), QStringLiteral("disabled"));
    EXPECT_FALSE(section.row(QStringLiteral("captureHotKey.caution")));
    EXPECT_FALSE(section.row(QStringLiteral("overrideHotKey.caution"))) << "a free combination has none";

    // The dictate row alone offers the space-bar choices; every row ends with "Disabled".
    const auto dictate = section.row(QStringLiteral("dictateHotKey"))->choices;
    const auto capture = section.row(QStringLiteral("captureHotKey"))->choices;
    EXPECT_EQ(dictate.size(), 14);
    EXPECT_EQ(capture.size(), 11);
    EXPECT_EQ(dictate[10].value, "shift-space");
    EXPECT_EQ(capture.last().label, "Disabled");
    EXPECT_TRUE(capture.last().separatorBefore);
    EXPECT_EQ(capture.first().label, "Ctrl+Shift+V");
}

}  // namespace
