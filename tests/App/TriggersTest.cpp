#include "App/Triggers.h"
#include "Platform/UserDefaults.h"

#include <gtest/gtest.h>

namespace {

struct DefaultsFixture {
    UserDefaults defaults;
};

TEST(TriggersTest, CopyShortcutFallsBackToTheOlderBoolean) {
    struct Case {
        QVariant stored;  // under "actionsCopyShortcut"
        QVariant older;   // under "showActionsOnCopy"
        QString reads;
        QString migratedTo;  // what is stored afterwards
    };
    const Case cases[] = {
        {{}, {}, "cmd-c", "cmd-c"},
        {{}, false, "off", "off"},
        {{}, true, "cmd-c", "cmd-c"},
        {{}, QStringLiteral("no"), "cmd-c", "cmd-c"},  // not a Boolean
        {QStringLiteral("opt-c"), false, "opt-c", "opt-c"},
        {QStringLiteral("ctrl-c"), {}, "ctrl-c", "ctrl-c"},
        {QStringLiteral("bogus"), false, "off", "bogus"},  // left in place, falls back every time
        {qint64(2), false, "off", "off"},                  // not a string: migrated
    };
    for (const Case& c : cases) {
        DefaultsFixture f;
        if (c.stored.isValid()) f.defaults.set(QStringLiteral("actionsCopyShortcut"), c.stored);
        if (c.older.isValid()) f.defaults.set(QStringLiteral("showActionsOnCopy"), c.older);
        EXPECT_EQ(Triggers::rawValue(Triggers::actionsCopyShortcut(f.defaults)), c.reads) << c.reads.toStdString();
        Triggers::migrateActionsCopyShortcutIfNeeded(f.defaults);
        EXPECT_EQ(f.defaults.value(QStringLiteral("actionsCopyShortcut")).toString(), c.migratedTo);
        EXPECT_EQ(f.defaults.contains(QStringLiteral("showActionsOnCopy")), c.older.isValid());
    }
}

TEST(TriggersTest, PasteShortcutFallsBackToTheOlderBoolean) {
    struct Case {
        QVariant stored;
        QVariant older;
        QString reads;
        std::optional<QString> migratedTo;
    };
    const Case cases[] = {
        {{}, {}, "off", std::nullopt},
        {{}, false, "off", std::nullopt},
        {{}, true, "cmd-v", QStringLiteral("cmd-v")},
        {QStringLiteral("opt-v"), true, "opt-v", QStringLiteral("opt-v")},
        {QStringLiteral("bogus"), true, "cmd-v", QStringLiteral("bogus")},
    };
    for (const Case& c : cases) {
        DefaultsFixture f;
        if (c.stored.isValid()) f.defaults.set(QStringLiteral("historyPasteShortcut"), c.stored);
        if (c.older.isValid()) f.defaults.set(QStringLiteral("showHistoryOnPaste"), c.older);
        EXPECT_EQ(Triggers::rawValue(Triggers::historyPasteShortcut(f.defaults)), c.reads);
        Triggers::migrateHistoryPasteShortcutIfNeeded(f.defaults);
        EXPECT_EQ(f.defaults.string(QStringLiteral("historyPasteShortcut")), c.migratedTo);
    }
}

TEST(TriggersTest, ModifiersFollowTheKeyIdMeaning) {
    EXPECT_FALSE(Triggers::copyTriggerModifier(ActionsCopyShortcut::off));
    EXPECT_FALSE(Triggers::copyTriggerModifier(ActionsCopyShortcut::cmdC));
    EXPECT_EQ(Triggers::copyTriggerModifier(ActionsCopyShortcut::optC), Qt::KeyboardModifiers(Qt::AltModifier));
    EXPECT_EQ(Triggers::copyTriggerModifier(ActionsCopyShortcut::ctrlC), Qt::KeyboardModifiers(Qt::MetaModifier));
    EXPECT_FALSE(Triggers::pasteTriggerModifier(HistoryPasteShortcut::off));
    EXPECT_EQ(Triggers::pasteTriggerModifier(HistoryPasteShortcut::cmdV), Qt::KeyboardModifiers(Qt::ControlModifier));
    EXPECT_EQ(Triggers::pasteTriggerModifier(HistoryPasteShortcut::optV), Qt::KeyboardModifiers(Qt::AltModifier));
    EXPECT_EQ(Triggers::pasteTriggerModifier(HistoryPasteShortcut::ctrlV), Qt::KeyboardModifiers(Qt::MetaModifier));
    EXPECT_FALSE(Triggers::historyPasteShortcutFromRaw(QStringLiteral("CMD-V")));
}

}  // namespace
