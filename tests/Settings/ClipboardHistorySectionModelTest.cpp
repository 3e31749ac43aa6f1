// The Clipboard History tab: the recording switch, the pause banner on the test clock, the
// limits reaching the store, per-kind retention and the clearing choices.
#include "Settings/SettingsFixture.h"

#include "Clipboard/LastPasteRecorder.h"
#include "Settings/ClipboardHistorySectionModel.h"
#include "support/FakeWorkspace.h"

#include <gtest/gtest.h>

using settings_test::SettingsFixture;

namespace {

class ClipboardHistorySectionModelTest : public ::testing::Test, protected SettingsFixture {
protected:
    SettingsModel::Environment env() {
        SettingsModel::Environment e = environment();
        e.clock = &clock;
        e.lastPaste = &lastPaste;
        return e;
    }
    QUuid copy(const QString& text) {
        CopyEvent e;
        e.text = text;
        e.timestamp = clock.now();
        return *history->record(e);
    }
    LastPasteRecorder lastPaste{[] { return true; }, clipboard};
};

TEST_F(ClipboardHistorySectionModelTest, TurningRecordingOffLeavesTheSwitchAndOnEndsAPause) {
    int calls = 0;
    SettingsModel view(SettingsModel::Callbacks{}, env());
    QObject::connect(&view, &SettingsModel::historySettingsChanged, [&] { ++calls; });
    ClipboardHistorySectionModel section(view, defaults, *history, clock, lastPaste);
    EXPECT_GT(section.rows().size(), 8);

    section.change("historyEnabled", false);
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(section.rows().size(), 1);
    EXPECT_EQ(section.rows().first().text, "Remember clipboard history");
    EXPECT_FALSE(history->isEnabled());

    history->setPause(HistoryPause{});
    section.change("historyEnabled", true);
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(history->isEnabled());
    EXPECT_FALSE(history->pause()) << "turning recording on ends the pause";
    EXPECT_FALSE(section.row("pause"));
}

TEST_F(ClipboardHistorySectionModelTest, ThePauseBannerAndItsMinuteRedraw) {
    SettingsModel view({}, env());
    ClipboardHistorySectionModel section(view, defaults, *history, clock, lastPaste);
    const struct {
        std::optional<double> seconds;
        const char* text;
    } cases[] = {
        {std::nullopt, "History Paused — new copies aren’t being saved."},
        {90 * 60, "History Paused (1 hr 30 min left) — new copies aren’t being saved."},
        {120 * 60, "History Paused (2 hr left) — new copies aren’t being saved."},
        {30, "History Paused (1 min left) — new copies aren’t being saved."},
    };
    for (const auto& c : cases) {
        HistoryPause pause;
        if (c.seconds) pause.resumeAt = clock.now().addMSecs(qint64(*c.seconds * 1000));
        history->setPause(pause);
        const auto banner = section.row("pause");
        ASSERT_TRUE(banner) << c.text;
        EXPECT_EQ(banner->text, QString::fromUtf8(c.text));
        EXPECT_EQ(banner->tone, SettingsRow::Tone::orange);
        EXPECT_EQ(banner->detail, "Resume");
    }

    HistoryPause ninety;
    ninety.resumeAt = clock.now().addSecs(90 * 60);
    history->setPause(ninety);
    int redraws = 0;
    QObject::connect(&section, &SettingsSectionModel::changed, [&] { ++redraws; });
    section.shown();
    clock.advance(59);
    EXPECT_EQ(redraws, 0);
    clock.advance(1);
    EXPECT_EQ(redraws, 1);
    EXPECT_EQ(section.row("pause")->text, "History Paused (1 hr 29 min left) — new copies aren’t being saved.");
    section.hidden();
    clock.advance(120);
    EXPECT_EQ(redraws, 1) << "no redraws off screen";

    section.press("pause");
    EXPECT_FALSE(history->pause());
    EXPECT_FALSE(section.row("pause"));
}

TEST_F(ClipboardHistorySectionModelTest, LimitsAndRetentionReachTheStore) {
    SettingsModel view({}, env());
    view.appeared();
    ClipboardHistorySectionModel section(view, defaults, *history, clock, lastPaste);
    const SettingsRow stepper = *section.row("historyMaxItems");
    EXPECT_EQ(stepper.text, "Keep up to 200 items");
    EXPECT_EQ(stepper.minimum, 20);
    EXPECT_EQ(stepper.maximum, 1000);
    EXPECT_EQ(stepper.step, 20);
    for (const auto& [given, kept] : {std::pair{220, 220}, std::pair{0, 20}, std::pair{5000, 1000}}) {
        section.change("historyMaxItems", given);
        EXPECT_EQ(history->maxItems(), kept) << given;
        EXPECT_EQ(defaults.integer("historyMaxItems"), kept) << given;
    }
    EXPECT_EQ(section.row("historyMaxItems")->text, "Keep up to 1000 items");

    section.change("historyMaxAgeDays", qint64(7));
    EXPECT_EQ(history->maxAgeDays(), 7);
    section.change("historyMaxAgeDays", qint64(0));
    EXPECT_EQ(defaults.integer("historyMaxAgeDays"), 0);
    EXPECT_FALSE(history->maxAgeDays()) << "Never leaves no age limit";

    EXPECT_FALSE(section.row("retention.image")) << "the group starts collapsed";
    section.change("retention", true);
    const SettingsRow images = *section.row("retention.image");
    EXPECT_EQ(images.text, "Images");
    EXPECT_EQ(images.choices.first().label, "Use setting above");
    EXPECT_EQ(images.choices.last().label, "Don’t keep");
    section.change("retention.image", QStringLiteral("never"));
    EXPECT_EQ(defaults.dictionary("historyRetention").value_or(QVariantMap()), (QVariantMap{{"image", "never"}}));
    EXPECT_EQ(history->retention().at(ClipKind::image), RetentionPeriod::never);
    EXPECT_EQ(section.row("retention.image")->selectedLabel(), "Don’t keep");
    section.change("retention.image", QString());
    EXPECT_FALSE(defaults.dictionary("historyRetention").value_or(QVariantMap()).contains("image"));
    EXPECT_TRUE(history->retention().empty());
    EXPECT_EQ(section.row("retention.image")->selectedLabel(), "Use setting above");

    // Meaning search only writes its setting; the caption follows it.
    EXPECT_FALSE(section.row("semanticCaption"));
    section.change("historySemanticSearch", true);
    EXPECT_TRUE(defaults.boolean("historySemanticSearch"));
    EXPECT_TRUE(section.row("semanticCaption")->text.contains("“nomic-embed-text” model of your Ollama server"));
    view.disappeared();
}

TEST_F(ClipboardHistorySectionModelTest, EachClearChoiceOnAStoreWithPinnedClips) {
    FakeWorkspace workspace;
    lastPaste.isRecordingHistory = [] { return true; };
    lastPaste.pasteboardChangeCount = [] { return qint64(5); };
    lastPaste.pasteboardText = [] { return std::optional<QString>(QStringLiteral("pasted words")); };
    for (const char* choice : {"clearCancel", "clearKeepPinned", "clearAll"}) {
        history->clear(false);
        const QUuid pinned = copy(QStringLiteral("keep me"));
        copy(QStringLiteral("loose one"));
        copy(QStringLiteral("loose two"));
        history->togglePin(pinned);
        defaults.set("historyGroupTitles", QVariantMap{{"a", "b"}});
        lastPaste.recordSynthesizedPaste(workspace);
        ASSERT_TRUE(lastPaste.last());

        SettingsModel view({}, env());
        ClipboardHistorySectionModel section(view, defaults, *history, clock, lastPaste);
        const auto confirmation = section.row("clear")->confirmation;
        ASSERT_TRUE(confirmation);
        EXPECT_EQ(confirmation->title, "Clear clipboard history?");
        section.press("clear");
        EXPECT_TRUE(section.isClearConfirmShown());
        section.press(QString::fromLatin1(choice));
        EXPECT_FALSE(section.isClearConfirmShown()) << choice;

        const QString id = QString::fromLatin1(choice);
        const qsizetype left = id == "clearCancel" ? 3 : id == "clearKeepPinned" ? 1 : 0;
        EXPECT_EQ(history->items().size(), left) << choice;
        if (left == 1) {
            EXPECT_EQ(history->items().first().id, pinned);
        }
        EXPECT_EQ(lastPaste.last().has_value(), id == "clearCancel") << choice;
        EXPECT_EQ(defaults.contains("historyGroupTitles"), id == "clearCancel") << choice;
    }
}

}  // namespace
