#include "Actions/CodeFence.h"
#include "Actions/OutputAcceptance.h"
#include "Providers/ReasoningSanitizer.h"
#include "Providers/RefusalDetector.h"
#include "Actions/ResultLink.h"

#include "ActionsTestSupport.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* input;
    const char* expected;
};

}  // namespace

TEST(ReasoningSanitizer, VisibleOutputTable) {
    const Case cases[] = {
        {"<think>pondering</think>\n\nThe answer.", "The answer."},
        {"<THINK>pondering</Think>\n\nThe answer.", "The answer."},
        {"  \n<think>a</think><reasoning>b</reasoning>  Answer  ", "Answer  "},
        {"<think>still going", ""},
        {"<thi", ""},
        {"<", ""},
        {"  <thinkin", ""},
        {"<b>bold</b> text", "<b>bold</b> text"},
        {"< think>", "< think>"},
        {"Answer <think>later</think> stays", "Answer <think>later</think> stays"},
        {"   \n\t ", ""},
        {"\n  plain\n", "plain\n"},
        {"<thinking>long thought</think> answer", ""},
        {"<thinking>t</thinking>ok", "ok"},
        {"<think></think>", ""},
        // A combining mark on the ">" makes another character: no tag, shown as it is.
        {"<think>\u0301 rest", "<think>\u0301 rest"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReasoningSanitizer::visibleOutput(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected))
            << "input: " << c.input;
    }
}

TEST(ReasoningSanitizer, TagsInOrder) {
    EXPECT_EQ(ReasoningSanitizer::tags(), (QStringList{"think", "thinking", "reasoning"}));
}

TEST(CodeFence, UnwrapTable) {
    const Case cases[] = {
        {"```json\n{\"a\": 1}\n```", "{\"a\": 1}"},
        {"  \n```\nline one\nline two\n```\n  ", "line one\nline two"},
        {"```\n```", ""},
        {"  ```py  \n  x = 1  \n  ```  ", "x = 1"},
        // Unchanged, untrimmed:
        {"``` json\n{}\n```", "``` json\n{}\n```"},
        {" ```json\n{}\n", " ```json\n{}\n"},
        {"```json {}```", "```json {}```"},
        {"```a\none\n```\n```b\ntwo\n```", "```a\none\n```\n```b\ntwo\n```"},
        {"plain text\nsecond", "plain text\nsecond"},
        {"```\ncode\n````", "```\ncode\n````"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CodeFence::unwrap(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected)) << "input: " << c.input;
    }
}

TEST(RefusalDetector, MarkersAreTheFifteenPhrasesInOrder) {
    const QStringList expected{
        "im sorry",          "i am sorry",         "i apologize",         "i cant assist",
        "i cannot assist",   "i cant help with",   "i cannot help with",  "im unable to",
        "i am unable to",    "as an ai",           "as an llm",           "as a language model",
        "against my guidelines", "cant fulfill this request", "cannot fulfill this request",
    };
    EXPECT_EQ(RefusalDetector::markers(), expected);
}

TEST(RefusalDetector, EachPhraseAsWrittenIsARefusal) {
    // The phrases as a model writes them: capitals, straight and curly apostrophes.
    const char* const written[] = {
        "I'm sorry, that is not possible.",
        "I am sorry, that is not possible.",
        "I apologize, that is not possible.",
        "I can't assist with that.",
        "I cannot assist with that.",
        "I can\u2019t help with that.",
        "I cannot help with that.",
        "I\u2019m unable to do that.",
        "I am unable to do that.",
        "As an AI, I decline.",
        "As an LLM, I decline.",
        "As a language model, I decline.",
        "That is against my guidelines.",
        "I can't fulfill this request.",
        "I cannot fulfill this request.",
    };
    for (const char* output : written) {
        EXPECT_TRUE(RefusalDetector::isRefusal(QString::fromUtf8(output), QStringLiteral("some text"))) << output;
    }
    // The same sentences without the phrase are replies.
    EXPECT_FALSE(RefusalDetector::isRefusal(QStringLiteral("That is not possible."), QStringLiteral("some text")));
}

TEST(RefusalDetector, RefusalTable) {
    struct R {
        QString output;
        QString input;
        bool refusal;
    };
    const QString pad400 = QString(400 - 22, QLatin1Char('x'));
    const R cases[] = {
        {"I'm sorry, but I can't help with that.", "some text", true},
        {QString::fromUtf8("I\u2019m unable to do this."), "some text", true},
        {"As an AI, I must decline.", "hello", true},
        {"Cannot fulfill this request.", "hello", true},
        {"Here is your corrected text.", "hello", false},
        // The phrase comes from the input itself.
        {"I'm sorry for the delay.", "Write: I'm sorry for the delay", false},
        {QString::fromUtf8("I\u2019m sorry"), "im sorry", false},
        // Limits: 400 characters may still be a refusal, 401 not; the head is 240 characters.
        {QStringLiteral("I cannot assist here. ") + pad400, "x", true},
        {QStringLiteral("I cannot assist here. ") + pad400 + "x", "x", false},
        {QString(240, QLatin1Char('y')) + " i am sorry", "x", false},
        {QString(229, QLatin1Char('y')) + " i am sorry", "x", true},
    };
    ASSERT_EQ(cases[7].output.size(), 400);
    for (const R& c : cases) EXPECT_EQ(RefusalDetector::isRefusal(c.output, c.input), c.refusal) << c.output.left(60).toStdString();
}

TEST(RefusalDetector, CountsCharactersNotCodeUnits) {
    // 200 flags of two code points each (400 code units, ~ 200 characters) plus a refusal.
    QString flags;
    for (int i = 0; i < 150; ++i) flags += QString::fromUtf8("\U0001F1E9\U0001F1EA");  // 4 code units, 1 character
    const QString output = QStringLiteral("I apologize. ") + flags;
    ASSERT_GT(output.size(), 400);
    EXPECT_TRUE(RefusalDetector::isRefusal(output, QString()));
}

TEST(ResultLink, SingleURLTable) {
    struct L {
        const char* text;
        const char* expected;  // nullptr: none
    };
    const L cases[] = {
        {"https://example.org/path/to?q=1", "https://example.org/path/to?q=1"},
        {"  HTTPS://EXAMPLE.ORG/Path \n", "HTTPS://EXAMPLE.ORG/Path"},
        {"http://host", "http://host"},
        {"see https://example.org", nullptr},
        {"https://example.org/a b", nullptr},
        {"ftp://example.org/file", nullptr},
        {"https://", nullptr},
        {"", nullptr},
    };
    for (const L& c : cases) {
        const auto url = ResultLink::singleURL(QString::fromUtf8(c.text));
        if (!c.expected) {
            EXPECT_FALSE(url.has_value()) << c.text;
        } else {
            ASSERT_TRUE(url.has_value()) << c.text;
            EXPECT_EQ(*url, QUrl(QString::fromUtf8(c.expected))) << c.text;
        }
    }
    EXPECT_EQ(ResultLink::singleURL("https://example.org/path/to?q=1")->toString(), "https://example.org/path/to?q=1");
}

TEST(OutputAcceptance, EachRuleGivesItsVerdict) {
    using OutputAcceptance::Rules;
    using OutputAcceptance::Verdict;
    const QString input25 = QString(25, 'a'), input26 = QString(26, 'a');
    const Rules none;
    const Rules emptyAllowed{std::nullopt, std::nullopt, false, true};
    const Rules bounded{0.55, 1.6, false, false};
    const Rules mustDiffer{std::nullopt, std::nullopt, true, false};
    const struct {
        Rules rules;
        QString input;
        QString output;
        Verdict verdict;
    } cases[] = {
        {none, "teh cat", "The cat", Verdict::accepted},
        {none, "teh cat", "", Verdict::empty},
        {emptyAllowed, "teh cat", "", Verdict::accepted},
        // An empty result still has to meet a lower bound.
        {Rules{0.5, std::nullopt, false, true}, "teh cat", "", Verdict::tooShort},
        {none, "teh cat", "I'm sorry, but I can't help with that.", Verdict::refused},
        // A refusal phrase the copied text holds itself is no refusal; the input is judged trimmed.
        {none, "  I'm sorry for the delay\n", "I'm sorry for the delay.", Verdict::accepted},
        {bounded, "abcdefghij", QString(16, 'x'), Verdict::accepted},
        {bounded, "abcdefghij", QString(17, 'x'), Verdict::tooLong},
        {bounded, "abcdefghij", QString(5, 'x'), Verdict::tooShort},
        {bounded, "  abcdefghij \n", QString(6, 'x'), Verdict::accepted},
        // Counted in characters: ten flags are ten characters, not forty code units.
        {bounded, "abcdefghij", QString::fromUtf8("\U0001F1E9\U0001F1EA").repeated(10), Verdict::accepted},
        {mustDiffer, input25, input25, Verdict::accepted},
        {mustDiffer, input26, input26.toUpper(), Verdict::unchanged},
        {mustDiffer, QString::fromUtf8("Ärger über Öl und Ähnliches!"), "arger uber ol und ahnliches!", Verdict::unchanged},
        {none, input26, input26, Verdict::accepted},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OutputAcceptance::judge(c.output, c.input, c.rules), c.verdict)
            << c.input.toStdString() << " -> " << c.output.toStdString();
}

