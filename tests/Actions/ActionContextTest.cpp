#include "Actions/ActionContext.h"
#include "Actions/Contextualized.h"
#include "Base/TextUtil.h"

#include "ActionsTestSupport.h"
#include "support/FixedActionContextSource.h"

#include <gtest/gtest.h>

using Clip = ActionContext::Clip;
using Paste = ActionContext::Paste;

TEST(ActionContext, CondenseTable) {
    struct C {
        QString text;
        int limit;
        QString expected;
    };
    const QString letters300(300, QLatin1Char('a'));
    const C cases[] = {
        {"a  b\n\tc", 10, "a b c"},
        {letters300, 280, QString(280, QLatin1Char('a')) + QChar(0x2026)},
        {" \n\t  ", 10, ""},
        {"one two three", 7, QStringLiteral("one two") + QChar(0x2026)},
        {"one two three", 8, QStringLiteral("one two") + QChar(0x2026)},  // trailing space trimmed before the ellipsis
        // Only the first 4 × limit characters are read: "tail" never appears.
        {QString(10, QLatin1Char(' ')) + "abc" + QString(20, QLatin1Char(' ')) + "tail", 5, "abc"},
        {"exactly10!", 10, "exactly10!"},
    };
    for (const C& c : cases) EXPECT_EQ(ActionContext::condense(c.text, c.limit), c.expected) << c.text.toStdString();
    EXPECT_EQ(TextUtil::characterCount(ActionContext::condense(letters300, 280)), 281);
}

TEST(ActionContext, CondenseCountsCharacters) {
    QString family;
    for (int i = 0; i < 5; ++i) family += QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    EXPECT_EQ(ActionContext::condense(family, 5), family);
    EXPECT_EQ(ActionContext::condense(family, 3), TextUtil::prefixCharacters(family, 3) + QChar(0x2026));
}

TEST(ActionContext, RenderOneClipFromAnApp) {
    ActionContext c;
    c.recentClips = {Clip{"hello world", QStringLiteral("Safari"), std::nullopt}};
    EXPECT_EQ(c.render(),
              QString::fromUtf8("Working context \u2014 background on what the user is doing right now.\n"
                                "Never transform, echo, or answer this section; use it only to shape your reply.\n"
                                "Recently copied, newest first:\n"
                                "1. (from Safari) hello world\n"
                                "End of context. The task and the text to work on follow."));
}

TEST(ActionContext, RenderEverything) {
    ActionContext c;
    c.frontmostApp = QStringLiteral("Mail");
    c.recentClips = {Clip{"first", QStringLiteral("Notes"), QStringLiteral("Fix")},
                     Clip{"second", QStringLiteral(""), std::nullopt}, Clip{"third", std::nullopt, std::nullopt}};
    c.lastPaste = Paste{"pasted", QStringLiteral("Terminal"), QStringLiteral("org.gnome.Terminal")};
    const QStringList lines = c.render()->split('\n');
    ASSERT_EQ(lines.size(), 9);
    EXPECT_EQ(lines[2], "Working in: Mail");
    EXPECT_EQ(lines[4], QString::fromUtf8("1. (your \u201CFix\u201D result) first"));
    EXPECT_EQ(lines[5], "2. second");
    EXPECT_EQ(lines[6], "3. third");
    EXPECT_EQ(lines[7], "Last pasted into Terminal: pasted");
    EXPECT_FALSE(c.render()->endsWith('\n'));
}

TEST(ActionContext, RenderOnlyALastPaste) {
    ActionContext c;
    c.lastPaste = Paste{"text", std::nullopt, std::nullopt};
    const QStringList lines = c.render()->split('\n');
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[2], "Last pasted: text");
    EXPECT_FALSE(ActionContext{}.render());
}

TEST(ActionContext, LogSummary) {
    ActionContext c;
    EXPECT_EQ(c.logSummary(), "empty");
    c.frontmostApp = QStringLiteral("Mail");
    c.recentClips = {Clip{"a", {}, {}}};
    EXPECT_EQ(c.logSummary(), "frontmost app, 1 recent clip");
    c.recentClips << Clip{"b", {}, {}};
    c.lastPaste = Paste{"p", {}, {}};
    EXPECT_EQ(c.logSummary(), "frontmost app, 2 recent clips, last paste");
}

TEST(ActionContext, ContextualizedFollowsTheCallerAndTheAction) {
    ActionContext gathered;
    gathered.frontmostApp = QStringLiteral("Mail");
    FixedActionContextSource provider;
    provider.context = gathered;
    CopyEvent event;
    event.text = QStringLiteral("copied");

    TextAction prompt;
    prompt.id = QStringLiteral("custom-1");
    prompt.title = QStringLiteral("Reply");
    prompt.usesContext = true;
    using HeadlessActionRun::Caller;

    EXPECT_EQ(contextualized(ActionInvocation{prompt}, event, Caller::inApp, provider).context, gathered);
    EXPECT_EQ(provider.askedFor, QStringList{"copied"});

    TextAction script = prompt;
    script.script = QStringLiteral("function transform(input) { return input; }");
    TextAction smart = prompt;
    smart.envelope = true;
    TextAction plain = prompt;
    plain.usesContext = false;
    for (const TextAction& a : {script, smart, plain})
        EXPECT_FALSE(contextualized(ActionInvocation{a}, event, Caller::inApp, provider).context);
    EXPECT_FALSE(contextualized(ActionInvocation{prompt}, event, Caller::aiTools, provider).context);
    EXPECT_EQ(provider.askedFor, QStringList{"copied"});
}
