#include "HotKeys/HotKeyManager.h"
#include "HotKeys/HotKeyOption.h"
#include "HotKeys/SystemShortcutConflict.h"
#include "support/FakeGlobalHotKeys.h"

#include <gtest/gtest.h>

namespace {

TEST(HotKeyOptionTest, TablesKeepIdsOrderAndKeys) {
    QStringList ids;
    for (const auto& o : HotKeyOption::all()) ids << o.id;
    EXPECT_EQ(ids, (QStringList{"cmd-shift-v", "cmd-shift-7", "cmd-shift-2", "cmd-shift-9", "ctrl-shift-4",
                                "opt-shift-4", "opt-shift-e", "cmd-shift-e", "opt-shift-d", "cmd-shift-d"}));
    ASSERT_EQ(HotKeyOption::dictateChoices().size(), 13);
    EXPECT_EQ(HotKeyOption::dictateChoices().at(10).id, QStringLiteral("shift-space"));
    EXPECT_EQ(HotKeyOption::dictateChoices().at(12).id, QStringLiteral("cmd-space"));

    const auto v = *HotKeyOption::option(QStringLiteral("cmd-shift-v"));
    EXPECT_EQ(v.label, QStringLiteral("Ctrl+Shift+V"));
    EXPECT_EQ(v.keyCode, 9u);
    EXPECT_EQ(v.carbonModifiers, 0x300u);
    EXPECT_EQ(v.keyEquivalent, QStringLiteral("v"));
    EXPECT_EQ(v.chord(), (KeyChord{Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier}));

    const auto c4 = *HotKeyOption::option(QStringLiteral("ctrl-shift-4"));
    EXPECT_EQ(c4.chord(), (KeyChord{Qt::Key_4, Qt::MetaModifier | Qt::ShiftModifier}));
    EXPECT_EQ(c4.carbonModifiers, 0x1200u);
    const auto space = *HotKeyOption::option(QStringLiteral("ctrl-space"));
    EXPECT_EQ(space.keyEquivalent, QStringLiteral(" "));
    EXPECT_EQ(space.chord(), (KeyChord{Qt::Key_Space, Qt::MetaModifier}));
    EXPECT_FALSE(HotKeyOption::option(QStringLiteral("disabled")));
    EXPECT_FALSE(HotKeyOption::option(QStringLiteral("cmd-shift-x")));
}

TEST(HotKeyManagerTest, RegistersFiresAndKeepsTheOldComboWhenRefused) {
    FakeGlobalHotKeys keys;
    HotKeyManager manager(keys, [](HotKeyManager::ID, const KeyChord&) { return false; });
    int presses = 0, releases = 0, otherPresses = 0;
    const auto v = *HotKeyOption::option(QStringLiteral("cmd-shift-v"));
    const auto e = *HotKeyOption::option(QStringLiteral("opt-shift-e"));
    const auto d = *HotKeyOption::option(QStringLiteral("opt-shift-d"));

    ASSERT_TRUE(manager.registerHotKey(HotKeyManager::ID::dictate, d, [&] { ++presses; }, [&] { ++releases; }));
    ASSERT_TRUE(manager.registerHotKey(HotKeyManager::ID::history, v, [&] { ++otherPresses; }));
    keys.press(d.chord());
    keys.release(d.chord());
    keys.release(v.chord());  // no release action: nothing
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(otherPresses, 0);

    // A combination another program holds is refused; the old one still works.
    keys.takenElsewhere.append(e.chord());
    EXPECT_FALSE(manager.registerHotKey(HotKeyManager::ID::dictate, e, [&] {}));
    EXPECT_EQ(manager.registeredOptionID(HotKeyManager::ID::dictate), QStringLiteral("opt-shift-d"));
    keys.press(d.chord());
    EXPECT_EQ(presses, 2);

    // Another of our own hot keys' combination is refused too.
    EXPECT_FALSE(manager.registerHotKey(HotKeyManager::ID::dictate, v, [&] {}));

    // A change lets go of the old combination only after the new one holds.
    const auto d2 = *HotKeyOption::option(QStringLiteral("cmd-shift-d"));
    ASSERT_TRUE(manager.registerHotKey(HotKeyManager::ID::dictate, d2, [&] { ++presses; }));
    EXPECT_FALSE(keys.held.contains(d.chord()));
    EXPECT_TRUE(keys.held.contains(d2.chord()));
    keys.press(d2.chord());
    EXPECT_EQ(presses, 3);

    // The same combination again only changes what it runs.
    int replaced = 0;
    ASSERT_TRUE(manager.registerHotKey(HotKeyManager::ID::dictate, d2, [&] { ++replaced; }));
    keys.press(d2.chord());
    EXPECT_EQ(replaced, 1);

    manager.unregister(HotKeyManager::ID::dictate);
    manager.unregister(HotKeyManager::ID::capture);  // never registered: nothing
    EXPECT_FALSE(keys.held.contains(d2.chord()));
    EXPECT_FALSE(manager.registeredOptionID(HotKeyManager::ID::dictate));

    keys.failing = true;
    EXPECT_FALSE(manager.registerHotKey(HotKeyManager::ID::capture, e, [&] {}));
}

TEST(HotKeyManagerTest, DefaultsAndSettingsKeys) {
    using ID = HotKeyManager::ID;
    EXPECT_EQ(HotKeyManager::settingsKey(ID::capture), QStringLiteral("captureHotKey"));
    EXPECT_EQ(HotKeyManager::defaultOptionID(ID::capture), QStringLiteral("cmd-shift-7"));
    EXPECT_EQ(HotKeyManager::defaultOptionID(ID::history), QStringLiteral("cmd-shift-v"));
    EXPECT_EQ(HotKeyManager::defaultOptionID(ID::override), QStringLiteral("opt-shift-e"));
    EXPECT_EQ(HotKeyManager::defaultOptionID(ID::dictate), QStringLiteral("opt-shift-d"));
    EXPECT_EQ(quint32(ID::dictate), 4u);
}

TEST(SystemShortcutConflictTest, CautionsFromTakenCombinations) {
    using SC = SystemShortcutConflict;
    FakeGlobalHotKeys keys;
    const SC conflicts(keys);
    const auto cmdSpace = *HotKeyOption::option(QStringLiteral("cmd-space"));
    const auto shiftSpace = *HotKeyOption::option(QStringLiteral("shift-space"));

    // Modifier bits outside command/shift/option/control do not prevent a match.
    auto c = conflicts.caution(cmdSpace, QList<SC::SystemShortcut>{{49, 0x100 | 0x20000, true}});
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->isConflict);
    EXPECT_TRUE(c->message.contains(cmdSpace.label));
    EXPECT_FALSE(conflicts.caution(cmdSpace, QList<SC::SystemShortcut>{{49, 0x100, false}}));

    c = conflicts.caution(shiftSpace, QList<SC::SystemShortcut>{});
    ASSERT_TRUE(c);
    EXPECT_FALSE(c->isConflict);
    EXPECT_TRUE(c->message.startsWith(shiftSpace.label));

    // Asked through the hot-key layer: what other programs hold.
    EXPECT_TRUE(conflicts.currentSystemShortcuts().isEmpty());  // nothing held elsewhere yet
    keys.takenElsewhere.append(cmdSpace.chord());
    EXPECT_TRUE(conflicts.systemOwns(cmdSpace));
    EXPECT_FALSE(conflicts.systemOwns(shiftSpace));
    c = conflicts.caution(cmdSpace);
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->isConflict);
    EXPECT_FALSE(conflicts.caution(*HotKeyOption::option(QStringLiteral("cmd-shift-9"))));
}

}  // namespace
