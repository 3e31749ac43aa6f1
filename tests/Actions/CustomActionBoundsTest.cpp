#include "Actions/CustomActionBounds.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

const QString kLongName = QStringLiteral("The name is too long: a custom action’s name can have at most 120 characters.");
const QString kHeavyName = QStringLiteral(
    "The name is too long: a custom action’s name can have at most 480 UTF-16 units (a character with accents or joined "
    "emoji takes several).");
const QString kLongInstructions =
    QStringLiteral("The instructions are too long: a custom action’s instructions can have at most 20,000 characters.");
const QString kHeavyInstructions = QStringLiteral(
    "The instructions are too long: a custom action’s instructions can have at most 80,000 UTF-16 units (a character "
    "with accents or joined emoji takes several).");
const QString kLongScript = QStringLiteral("The script is too long: a custom action’s script can have at most 20,000 characters.");
const QString kHeavyScript = QStringLiteral(
    "The script is too long: a custom action’s script can have at most 80,000 UTF-16 units (a character with accents or "
    "joined emoji takes several).");

// "x" followed by `marks` combining acute accents: one character of 1 + marks units.
QString marked(qsizetype marks) { return QStringLiteral("x") + QString(marks, QChar(0x0301)); }
// `count` women joined by zero-width joiners: one character of 3 * count - 1 units.
QString joined(qsizetype count) {
    QString out;
    for (qsizetype i = 0; i < count; ++i) out += (i ? QStringLiteral("\u200D") : QString()) + QString::fromUcs4(U"\U0001F469", 1);
    return out;
}
// `count` characters, each "e" and `marks` accents.
QString accented(qsizetype count, qsizetype marks) { return (QStringLiteral("e") + QString(marks, QChar(0x0301))).repeated(count); }

TEST(CustomActionBounds, EachTextIsCountedInCharactersAndInUnits) {
    struct Case {
        const char* name;
        QString actionName, instructions;
        std::optional<QString> script;
        std::optional<QString> refusal;
    };
    const QString ok = QStringLiteral("Tidy it");
    const std::vector<Case> cases{
        {"a name of 120 characters", QString(120, u'n'), ok, {}, {}},
        {"a name of 121 characters", QString(121, u'n'), ok, {}, kLongName},
        {"a name of two million characters", QString(2000000, u'x'), ok, {}, kLongName},
        {"120 characters of four units each", accented(120, 3), ok, {}, {}},
        {"120 characters, one unit more", accented(120, 3) + QChar(0x0301), ok, {}, kHeavyName},
        {"one character of 300,001 units", marked(300000), ok, {}, kHeavyName},
        {"one joined character of 120,001 emoji", joined(120001), ok, {}, kHeavyName},
        {"instructions of 20,000 characters", QStringLiteral("Short"), QString(20000, u'i'), {}, {}},
        {"instructions of 20,001 characters", QStringLiteral("Short"), QString(20001, u'i'), {}, kLongInstructions},
        {"instructions of 20,000 characters in 80,000 units", QStringLiteral("Short"), accented(20000, 3), {}, {}},
        {"instructions of 20,000 characters in 500,000 units", QStringLiteral("Short"), accented(20000, 24), {}, kHeavyInstructions},
        {"instructions of one character of 300,001 units", QStringLiteral("Short"), marked(300000), {}, kHeavyInstructions},
        {"instructions of one joined character of 30,000 emoji", QStringLiteral("Short"), joined(30000), {}, kHeavyInstructions},
        {"a script of 20,000 characters", QStringLiteral("Short"), ok, QString(20000, u's'), {}},
        {"a script of 20,001 characters", QStringLiteral("Short"), ok, QString(20001, u's'), kLongScript},
        {"a script of one character of 80,001 units", QStringLiteral("Short"), ok, marked(80000), kHeavyScript},
        {"the name is judged first", QString(121, u'n'), QString(20001, u'i'), QString(20001, u's'), kLongName},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CustomActionBounds::problem(c.actionName, c.instructions, c.script), c.refusal);
    }
}

// Lists, questions and the rebuild form show a name within the bounds as it is, and a longer
// one from an older file cut to fit them.
TEST(CustomActionBounds, ANameIsShownWithinTheBounds) {
    for (const QString& name : {QString(120, u'n'), accented(120, 3), QString(2000000, u'x'), marked(300000), joined(120001)}) {
        SCOPED_TRACE(name.size());
        const QString shown = CustomActionBounds::shownName(name);
        EXPECT_EQ(CustomActionBounds::problem(shown, QStringLiteral("Tidy it"), std::nullopt), std::nullopt);
        if (CustomActionBounds::problem(name, QStringLiteral("Tidy it"), std::nullopt)) {
            EXPECT_TRUE(shown.endsWith(QStringLiteral("…")));
            EXPECT_TRUE(name.startsWith(shown.chopped(1)));
        } else {
            EXPECT_EQ(shown, name);
        }
    }
}

TEST(CustomActionBounds, NamesAreKeptTrimmedAndEnginesAreOnesTheProgramKnows) {
    EXPECT_EQ(CustomActionBounds::storedName(QStringLiteral(" \n\tPadded name \u00A0\r\n")), QStringLiteral("Padded name"));
    EXPECT_EQ(CustomActionBounds::storedName(QStringLiteral("Inner  space")), QStringLiteral("Inner  space"));
    const QString refused = QStringLiteral(
        "No engine of that name: an action can be pinned to \"apple\", \"mlx\" or \"ollama\", or to none to follow the "
        "global setting.");
    struct Case {
        std::optional<QString> engine;
        bool known;
    };
    for (const Case& c : std::vector<Case>{{std::nullopt, true},
                                           {QString(), true},
                                           {QStringLiteral("apple"), true},
                                           {QStringLiteral("mlx"), true},
                                           {QStringLiteral("ollama"), true},
                                           {QStringLiteral("gpt"), false},
                                           {QStringLiteral("Ollama"), false},
                                           {QStringLiteral("ollama "), false},
                                           {QString(500000, u'e'), false}}) {
        SCOPED_TRACE(c.engine.value_or(QStringLiteral("<none>")).left(20).toStdString());
        EXPECT_EQ(CustomActionBounds::engineProblem(c.engine), c.known ? std::nullopt : std::optional<QString>(refused));
    }
}

}  // namespace
