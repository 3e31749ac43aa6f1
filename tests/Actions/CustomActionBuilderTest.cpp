// The custom action builder over a scripted completion that records what it is asked; scripts
// are checked by the real script runner.
#include "Actions/CustomActionBuilder.h"

#include "ActionsTestSupport.h"
#include "Actions/ScriptRunner.h"
#include "Platform/SystemClock.h"
#include "support/TestPaths.h"
#include "support/WaitFor.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <deque>

namespace {

struct Asked {
    QString instructions;
    QString prompt;
    std::optional<double> temperature;
};

// Answers completions from a list, in order; none once the list is used up. The builder over
// it checks scripts with the real script runner, on real time.
struct ScriptedCompletions {
    std::deque<std::optional<QString>> replies;
    std::vector<Asked> asked;
    SystemClock clock;
    ScriptRunner scripts{testing_support::scriptHelperProgram(), clock};
};

QCoro::Task<std::optional<QString>> answer(ScriptedCompletions* s, QString instructions, QString prompt, std::optional<double> t) {
    s->asked.push_back({instructions, prompt, t});
    std::optional<QString> reply;
    if (!s->replies.empty()) {
        reply = s->replies.front();
        s->replies.pop_front();
    }
    co_return reply;
}

CustomActionBuilder builderOver(ScriptedCompletions& s) {
    return CustomActionBuilder(s.scripts,
                               [&s](QString i, QString p, std::optional<double> t) { return answer(&s, i, p, t); });
}

const QString kGoodScript = QStringLiteral("function transform(input) { return input.split('').reverse().join(''); }");
const QString kTask = QStringLiteral("Reverse the characters");

TEST(CustomActionBuilder, KnownTaskShapesNeedNoModel) {
    ScriptedCompletions s;
    const CustomActionBuilder builder = builderOver(s);
    const auto kind = testing_support::waitFor(builder.build(QStringLiteral("Google"), QStringLiteral("Search Google for this")));
    ASSERT_TRUE(std::holds_alternative<CustomActionBuilder::Script>(kind));
    EXPECT_TRUE(std::get<CustomActionBuilder::Script>(kind).source.contains(QStringLiteral("google.com")));
    const auto script = testing_support::waitFor(builder.makeScript(QStringLiteral("Search Google for this")));
    ASSERT_TRUE(script);
    EXPECT_EQ(*script, std::get<CustomActionBuilder::Script>(kind).source);
    EXPECT_TRUE(s.asked.empty());
}

TEST(CustomActionBuilder, ClassificationReplies) {
    struct Case {
        std::optional<QString> reply;
        bool computational;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("Script."), true},
        {QStringLiteral("SCRIPT or PROMPT"), false},
        {QStringLiteral("script"), true},
        {QStringLiteral("PROMPT"), false},
        {std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.value_or(QStringLiteral("<none>")).toStdString());
        ScriptedCompletions s;
        s.replies = {c.reply};
        EXPECT_EQ(testing_support::waitFor(builderOver(s).isComputational(kTask)), c.computational);
        ASSERT_EQ(s.asked.size(), 1u);
        EXPECT_EQ(s.asked[0].instructions, CustomActionBuilder::kClassifierInstructions);
        EXPECT_EQ(s.asked[0].prompt, CustomActionBuilder::kClassifierPrompt + QStringLiteral("\n\n\"Reverse the characters\""));
        EXPECT_FALSE(s.asked[0].temperature);
    }
}

TEST(CustomActionBuilder, PromptTasksBecomePromptActions) {
    ScriptedCompletions s;
    s.replies = {QStringLiteral("PROMPT")};
    const auto kind = testing_support::waitFor(builderOver(s).build(QStringLiteral("Tone"), QStringLiteral("Make it friendlier")));
    EXPECT_TRUE(std::holds_alternative<CustomActionBuilder::Prompt>(kind));
    EXPECT_EQ(s.asked.size(), 1u);
}

TEST(CustomActionBuilder, NothingFromTheFirstGenerationResamplesWithoutAFailureSentence) {
    ScriptedCompletions s;
    s.replies = {QStringLiteral("SCRIPT"), std::nullopt, QStringLiteral("```javascript\n") + kGoodScript + QStringLiteral("\n```")};
    const auto kind = testing_support::waitFor(builderOver(s).build(QStringLiteral("Reverse"), kTask));
    ASSERT_TRUE(std::holds_alternative<CustomActionBuilder::Script>(kind));
    EXPECT_EQ(std::get<CustomActionBuilder::Script>(kind).source, kGoodScript);
    ASSERT_EQ(s.asked.size(), 3u);
    EXPECT_EQ(s.asked[1].instructions, CustomActionBuilder::kScriptInstructions);
    // The model is told the engine the scripts really run in, and its language level.
    EXPECT_TRUE(s.asked[1].instructions.startsWith(
        QStringLiteral("You write one JavaScript function for Qt's QJSEngine, which implements ECMAScript 2016 (the 7th "
                       "edition) plus the `??` and `?.` operators: use nothing from later editions.")))
        << s.asked[1].instructions.toStdString();
    EXPECT_FALSE(s.asked[1].instructions.contains(QStringLiteral("JavaScriptCore")));
    EXPECT_EQ(s.asked[1].prompt, QStringLiteral("Write transform(input) that does this: Reverse the characters"));
    EXPECT_FALSE(s.asked[1].temperature);
    EXPECT_EQ(s.asked[2].prompt, QStringLiteral("Write transform(input) that does this: Reverse the characters"));
    EXPECT_EQ(s.asked[2].temperature, 0.9);
}

TEST(CustomActionBuilder, ARejectedScriptsReasonGoesIntoTheSecondPrompt) {
    ScriptedCompletions s;
    s.replies = {QStringLiteral("function transform(input) { window.open(input); return input; }"), kGoodScript};
    const auto script = testing_support::waitFor(builderOver(s).makeScript(kTask));
    EXPECT_EQ(script, kGoodScript);
    ASSERT_EQ(s.asked.size(), 2u);
    const QString second = s.asked[1].prompt;
    EXPECT_TRUE(second.startsWith(QStringLiteral("Write transform(input) that does this: Reverse the characters\n\nYour previous attempt was rejected: the script uses window")))
        << second.toStdString();
    EXPECT_TRUE(second.endsWith(QStringLiteral(". Write a corrected function.")));
    EXPECT_EQ(s.asked[1].temperature, 0.9);
}

TEST(CustomActionBuilder, NeverMoreThanThreeCompletions) {
    ScriptedCompletions s;
    const QString bad = QStringLiteral("function transform(input) { return fetch(input); }");
    s.replies = {QStringLiteral("SCRIPT"), bad, bad, bad, bad};
    const auto kind = testing_support::waitFor(builderOver(s).build(QStringLiteral("Reverse"), kTask));
    EXPECT_TRUE(std::holds_alternative<CustomActionBuilder::Prompt>(kind));
    EXPECT_EQ(s.asked.size(), 3u);
    EXPECT_EQ(s.replies.size(), 2u);
}

TEST(CustomActionBuilder, FenceStripping) {
    struct Case {
        const char* name;
        QString reply;
        QString stripped;
    };
    const std::vector<Case> cases = {
        {"fence with a language tag and a closing line", QStringLiteral("```js\ncode()\n```"), QStringLiteral("code()")},
        {"indented fences", QStringLiteral("  ```\n  code()\n\t```  \n"), QStringLiteral("code()\n\t```")},
        {"closing fence with a tag stays", QStringLiteral("```js\ncode()\n```js"), QStringLiteral("code()\n```js")},
        {"single line starting with a fence", QStringLiteral("```function transform(input) { return input; }```"), QString()},
        {"no fences", QStringLiteral("\n  code()\n more() \n"), QStringLiteral("code()\n more()")},
        {"only a closing fence", QStringLiteral("code()\n```"), QStringLiteral("code()")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CustomActionBuilder::stripFences(c.reply), c.stripped);
    }
}

}  // namespace
