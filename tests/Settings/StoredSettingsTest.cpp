// The one table of stored settings: each key's default and reading rule, as the settings window
// and the services it configures read them.
#include "App/Triggers.h"
#include "Clipboard/ClipboardHistoryStore.h"
#include "MCP/MCPConfig.h"
#include "Platform/StoredSettings.h"
#include "Platform/UserDefaults.h"
#include "Popup/PopupTiming.h"
#include "Providers/OllamaProvider.h"
#include "support/ManualClock.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace StoredSettings;

TEST(StoredSettings, TheTableListsTheTwentyFiveSettingsWithTheirDefaults) {
    const QList<Setting>& table = all();
    ASSERT_EQ(table.size(), 25);
    EXPECT_EQ(table.first().key, "preferredEngine");
    EXPECT_EQ(table.last().key, "mcpEnabled");
    UserDefaults empty;
    const QVariantMap expected = {
        {"preferredEngine", "apple"},       {"ollamaHost", "http://127.0.0.1:11434"},
        {"ollamaModel", ""},                {"captureHotKey", "cmd-shift-7"},
        {"overrideHotKey", "opt-shift-e"},  {"dictateHotKey", "opt-shift-d"},
        {"dictationActivation", "toggle"},  {"dictationPauseStop", false},
        {"dictationPauseSeconds", 2.0},     {"dictationSegmentMode", false},
        {"dictationSegmentEndSeconds", 15.0}, {"dictationAutomationEnabled", false},
        {"actionsCopyShortcut", "cmd-c"},   {"historyPasteShortcut", "off"},
        {"pickTextTriggerEnabled", false},  {"popupStaySeconds", 2.5},
        {"historyEnabled", true},           {"historyMaxItems", qint64(200)},
        {"historyMaxAgeDays", qint64(0)},   {"historyHotKey", "cmd-shift-v"},
        {"historySemanticSearch", false},   {"phoneSyncEnabled", false},
        {"phoneHandoffEnabled", false},     {"phoneSyncAutoActionID", "fix"},
        {"mcpEnabled", false},
    };
    for (const Setting& setting : table) {
        ASSERT_TRUE(expected.contains(setting.key)) << setting.key.toStdString();
        EXPECT_EQ(read(setting.key, empty), expected.value(setting.key)) << setting.key.toStdString();
    }
    EXPECT_TRUE(empty.keys().isEmpty()) << "reading wrote a key";
}

struct ReadCase {
    const char* key;
    QVariant stored;
    QVariantMap others;
    QVariant expected;
};

TEST(StoredSettings, ReadingRulesForStoredValues) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const ReadCase cases[] = {
        {"popupStaySeconds", 0.0, {}, 2.5},
        {"popupStaySeconds", -3, {}, 2.5},
        {"popupStaySeconds", "x", {}, 2.5},
        {"popupStaySeconds", 45, {}, 30.0},
        {"popupStaySeconds", 0.5, {}, 1.0},
        {"popupStaySeconds", inf, {}, 2.5},
        {"popupStaySeconds", 4, {}, 4.0},
        {"popupStaySeconds", true, {}, 2.5},
        {"dictationPauseSeconds", 10, {}, 3.0},
        {"dictationPauseSeconds", nan, {}, 2.0},
        {"dictationPauseSeconds", 1.0, {}, 1.5},
        {"dictationPauseSeconds", "2.5", {}, 2.0},
        {"dictationSegmentEndSeconds", 5, {}, 10.0},
        {"dictationSegmentEndSeconds", 31.5, {}, 30.0},
        {"historyMaxItems", "x", {}, qint64(200)},
        {"historyMaxItems", 0, {}, qint64(20)},
        {"historyMaxItems", 5000, {}, qint64(1000)},
        {"historyMaxItems", 300.0, {}, qint64(200)},
        {"historyMaxItems", 340, {}, qint64(340)},
        {"historyMaxAgeDays", -5, {}, qint64(0)},
        {"historyMaxAgeDays", 7, {}, qint64(7)},
        {"actionsCopyShortcut", "bogus", {}, "cmd-c"},
        {"actionsCopyShortcut", "bogus", {{"showActionsOnCopy", false}}, "off"},
        {"actionsCopyShortcut", "bogus", {{"showActionsOnCopy", true}}, "cmd-c"},
        {"actionsCopyShortcut", {}, {{"showActionsOnCopy", false}}, "off"},
        {"actionsCopyShortcut", "opt-c", {{"showActionsOnCopy", false}}, "opt-c"},
        {"historyPasteShortcut", "bogus", {{"showHistoryOnPaste", true}}, "cmd-v"},
        {"historyPasteShortcut", {}, {}, "off"},
        {"historyPasteShortcut", "ctrl-v", {}, "ctrl-v"},
        {"dictationActivation", "Hold", {}, "toggle"},
        {"dictationActivation", "hold", {}, "hold"},
        {"preferredEngine", "gpt", {}, "apple"},
        {"preferredEngine", "ollama", {}, "ollama"},
        {"ollamaHost", "not an address", {}, "http://127.0.0.1:11434"},
        {"ollamaHost", "ftp://box:21", {}, "http://127.0.0.1:11434"},
        {"ollamaHost", "http://box.lan:11434", {}, "http://box.lan:11434"},
        {"historyEnabled", "false", {}, true},
        {"historyEnabled", false, {}, false},
        {"mcpEnabled", 1, {}, false},
        {"phoneSyncAutoActionID", 7, {}, "fix"},
    };
    for (const ReadCase& c : cases) {
        UserDefaults d;
        if (c.stored.isValid()) d.set(QString::fromLatin1(c.key), c.stored);
        for (auto it = c.others.begin(); it != c.others.end(); ++it) d.set(it.key(), it.value());
        const QVariant got = read(QString::fromLatin1(c.key), d);
        EXPECT_EQ(got, c.expected) << c.key << " stored " << c.stored.toString().toStdString() << " read "
                                   << got.toString().toStdString();
    }
}

// The readers elsewhere give what the table gives.
TEST(StoredSettings, TheProgramsReadersGoThroughTheTable) {
    UserDefaults d;
    d.set("popupStaySeconds", 45);
    EXPECT_EQ(PopupTiming::current(d), 30.0);
    d.set("popupStaySeconds", QStringLiteral("x"));
    EXPECT_EQ(PopupTiming::current(d), 2.5);
    d.set("actionsCopyShortcut", QStringLiteral("bogus"));
    EXPECT_EQ(Triggers::actionsCopyShortcut(d), ActionsCopyShortcut::cmdC);
    d.set("showActionsOnCopy", false);
    EXPECT_EQ(Triggers::actionsCopyShortcut(d), ActionsCopyShortcut::off);
    d.set("historyPasteShortcut", QStringLiteral("opt-v"));
    EXPECT_EQ(Triggers::historyPasteShortcut(d), HistoryPasteShortcut::optV);
    d.set("mcpEnabled", QStringLiteral("true"));
    EXPECT_FALSE(MCPConfig::isEnabled(d));
    d.set("mcpEnabled", true);
    EXPECT_TRUE(MCPConfig::isEnabled(d));
    d.set("ollamaHost", QStringLiteral("nonsense"));
    EXPECT_EQ(OllamaProvider::baseURL(d), QUrl(QStringLiteral("http://127.0.0.1:11434")));
}

TEST(StoredSettings, AHistoryStoreStartedWithZeroItemsKeepsTwentyUnpinnedClips) {
    QTemporaryDir dir;
    UserDefaults d;
    d.set("historyMaxItems", 0);
    ManualClock clock;
    HistorySearchCaches searchCaches;
    const auto store = ClipboardHistoryStore::fromSettings(d, dir.path(), clock, searchCaches);
    for (int i = 0; i < 25; ++i) {
        clock.advance(1);
        store->recordText(QStringLiteral("clip number %1").arg(i), std::nullopt, std::nullopt, std::nullopt, clock.now());
    }
    EXPECT_EQ(store->items().size(), 20);
    EXPECT_EQ(store->maxItems(), 20);
}

}  // namespace
