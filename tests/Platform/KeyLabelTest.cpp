#include "Platform/KeyLabel.h"
#include "Platform/KeySynthesizer.h"
#include "Platform/SuperKeyTranslator.h"

#include <QCoreApplication>
#include <QKeySequence>

#include <gtest/gtest.h>

namespace {

TEST(KeyLabelTest, ParsesKeyIdsWithThePlatformsModifierMeaning) {
    struct Case {
        const char* id;
        std::optional<KeyChord> chord;
        const char* label;
    };
    const Case cases[] = {
        {"cmd-shift-v", KeyChord{Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier}, "Ctrl+Shift+V"},
        {"opt-c", KeyChord{Qt::Key_C, Qt::AltModifier}, "Alt+C"},
        {"ctrl-v", KeyChord{Qt::Key_V, Qt::MetaModifier}, "Super+V"},
        {"ctrl-shift-c", KeyChord{Qt::Key_C, Qt::MetaModifier | Qt::ShiftModifier}, "Super+Shift+C"},
        {"cmd-shift-7", KeyChord{Qt::Key_7, Qt::ControlModifier | Qt::ShiftModifier}, "Ctrl+Shift+7"},
        {"shift-space", KeyChord{Qt::Key_Space, Qt::ShiftModifier}, "Shift+Space"},
        {"off", std::nullopt, ""},
        {"disabled", std::nullopt, ""},
        {"cmd-cmd-v", std::nullopt, ""},
        {"hyper-v", std::nullopt, ""},
        {"cmd-", std::nullopt, ""},
        {"", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KeyLabel::chord(QString::fromLatin1(c.id)), c.chord) << c.id;
        EXPECT_EQ(KeyLabel::label(QString::fromLatin1(c.id)), QString::fromUtf8(c.label)) << c.id;
    }
    EXPECT_EQ(KeyLabel::modifierLabel(Qt::ControlModifier), QStringLiteral("Ctrl"));
    EXPECT_EQ(KeyLabel::modifierLabel(Qt::MetaModifier), QStringLiteral("Super"));
}

// Qt's own shortcut texts (what a menu draws beside a row) follow once the translator is in.
TEST(KeyLabelTest, QtsShortcutTextsNameTheSuperKeyWithTheTranslator) {
    const QKeySequence superShift4(QKeyCombination(Qt::MetaModifier | Qt::ShiftModifier, Qt::Key_4));
    SuperKeyTranslator names;
    ASSERT_TRUE(QCoreApplication::installTranslator(&names));
    EXPECT_EQ(superShift4.toString(QKeySequence::NativeText), QStringLiteral("Super+Shift+4"));
    EXPECT_EQ(QKeySequence(QKeyCombination(Qt::ControlModifier, Qt::Key_Comma)).toString(QKeySequence::NativeText),
              QStringLiteral("Ctrl+,"));
    EXPECT_EQ(KeyLabel::label(QStringLiteral("ctrl-shift-4")), QStringLiteral("Super+Shift+4"));
    QCoreApplication::removeTranslator(&names);
}

TEST(KeyLabelTest, TerminalsByWindowClass) {
    EXPECT_TRUE(KeySynthesizer::isTerminalClass(QStringLiteral("Gnome-terminal")));
    EXPECT_TRUE(KeySynthesizer::isTerminalClass(QStringLiteral("XTerm")));
    EXPECT_FALSE(KeySynthesizer::isTerminalClass(QStringLiteral("firefox")));
    EXPECT_FALSE(KeySynthesizer::isTerminalClass(QString()));
    // Their kinds, by the class names the terminals really set (any case).
    const std::pair<const char*, TerminalKind> kinds[] = {
        {"XTerm", TerminalKind::selectionOnly},        {"UXTerm", TerminalKind::selectionOnly},
        {"URxvt", TerminalKind::selectionOnly},        {"Rxvt", TerminalKind::selectionOnly},
        {"Gnome-terminal", TerminalKind::shiftedKeys}, {"konsole", TerminalKind::shiftedKeys},
        {"kitty", TerminalKind::shiftedKeys},          {"Alacritty", TerminalKind::shiftedKeys},
        {"st-256color", TerminalKind::shiftedKeys},    {"foot", TerminalKind::shiftedKeys},
        {"firefox", TerminalKind::none},               {"xterminal", TerminalKind::none},
        {"", TerminalKind::none},
    };
    for (const auto& [name, kind] : kinds)
        EXPECT_EQ(KeySynthesizer::terminalKind(QString::fromLatin1(name)), kind) << name;
}

}  // namespace
