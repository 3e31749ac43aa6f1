#include "Dictation/DictationLexicon.h"

#include <gtest/gtest.h>

using Rule = DictationLexicon::Rule;

TEST(DictationLexicon, Normalize) {
    const std::vector<std::pair<QString, QString>> cases{
        {"  Jane\t\tDoe \n", "Jane Doe"},
        {"\x01\x02\x7f", ""},
        {" \t\n ", ""},
        {"Ke\x01lvara", "Kelvara"},      // a control character goes without a trace
        {"a\u200bb", "ab"},              // so does a format character
        {"caf\u0065\u0301  au\u00a0lait", "caf\u0065\u0301 au lait"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(DictationLexicon::normalize(in), out) << in.toStdString();
}

TEST(DictationLexicon, DecodeWords) {
    EXPECT_EQ(DictationLexicon::decodeWords({"Kelvara", "kelvara", "  ", "K9x"}), (QStringList{"Kelvara", "K9x"}));
    QStringList many;
    for (int i = 0; i < 150; ++i) many.append(QStringLiteral("word%1").arg(i));
    const QStringList kept = DictationLexicon::decodeWords(many);
    ASSERT_EQ(kept.size(), 100);
    EXPECT_EQ(kept.last(), "word99");
    // 120 characters kept, 121 dropped; counted as user-perceived characters.
    const QString e = QStringLiteral("e\u0301");
    EXPECT_EQ(DictationLexicon::decodeWords({e.repeated(120), QString("x").repeated(121)}), (QStringList{e.repeated(120)}));
    EXPECT_EQ(DictationLexicon::decodeWords(kept), kept);  // decoding is stable
}

TEST(DictationLexicon, DecodeAndSanitizeRules) {
    const QChar us(0x1F);
    const QList<Rule> rules = DictationLexicon::decodeRules({
        "no separator",
        QStringLiteral("chat bot") + us + "ChatBot",
        us + QStringLiteral("orphan"),
        QStringLiteral("empty") + us,
        QStringLiteral("Chat Bot") + us + "Other",   // same heard form in another case
        QStringLiteral("a") + us + "b" + us + "c",   // further separators leave the written form
        QStringLiteral("  spaced   out ") + us + " Spaced  Out ",
    });
    EXPECT_EQ(rules, (QList<Rule>{{"chat bot", "ChatBot"}, {"a", "bc"}, {"spaced out", "Spaced Out"}}));
    EXPECT_EQ(DictationLexicon::sanitizeRules({{"Abc", "x"}, {"abc", "y"}, {"long", QString("w").repeated(121)}}),
              (QList<Rule>{{"Abc", "x"}}));
    const QList<Rule> original{{"chat bot", "ChatBot"}, {"new york", "New York City"}};
    EXPECT_EQ(DictationLexicon::encodeRules(original),
              (QStringList{QStringLiteral("chat bot") + us + "ChatBot", QStringLiteral("new york") + us + "New York City"}));
    EXPECT_EQ(DictationLexicon::decodeRules(DictationLexicon::encodeRules(original)), original);
}

TEST(DictationLexicon, Apply) {
    struct Case {
        QList<Rule> rules;
        QString text, expected;
    };
    const QList<Rule> york{{"york", "York"}, {"new york", "New York City"}};
    const QList<Rule> abc{{"abc", "ABC"}};
    const std::vector<Case> cases{
        {york, "i moved to new york.", "i moved to New York City."},
        {york, "newyork", "newyork"},
        {york, "New  York\nand new\nyork", "New York City\nand New York City"},
        {abc, "xabc", "xabc"},
        {abc, "abc4", "abc4"},
        {abc, "abc-4", "ABC-4"},
        {abc, "Abc", "ABC"},
        {abc, "(abc)", "(ABC)"},
        {abc, "abc\u00e9", "abc\u00e9"},  // an accented letter is a word character
        {abc, "\u00e9abc", "\u00e9abc"},
        {{{"chat bot", "ChatBot"}}, "the Chat\tbot's reply", "the ChatBot's reply"},
        {{{"bot", "robot bot"}}, "bot bot", "robot bot robot bot"},  // each position replaced once
        {{{"caf", "CAF"}}, "caf\u00e9 and cafe\u0301 and caf", "caf\u00e9 and cafe\u0301 and CAF"},
        {{{"zoe", "Zo\u00eb"}}, "ask zoe\r\nand ZOE\u0301 or \u00e9 Zoe", "ask Zo\u00eb\r\nand ZOE\u0301 or \u00e9 Zo\u00eb"},
        {{}, "untouched", "untouched"},
        {abc, "", ""},
        {{{"a", "first"}, {"b", "second"}}, "a b c", "first second c"},
    };
    for (const Case& c : cases) EXPECT_EQ(DictationLexicon::apply(c.rules, c.text), c.expected) << c.text.toStdString();
    // Equal lengths keep the user's order.
    EXPECT_EQ(DictationLexicon::apply({{"Ab", "one"}, {"ab", "two"}}, "ab"), "one");
}

TEST(DictationLexicon, RejectionTexts) {
    using R = DictationLexicon::Rejection;
    EXPECT_EQ(DictationLexicon::message(R::tooLong), "That’s too long for a dictionary entry — keep it under 120 characters");
    EXPECT_EQ(DictationLexicon::message(R::duplicate), "That’s already in your dictionary");
    EXPECT_EQ(DictationLexicon::message(R::unchanged), "The heard and written forms match — this rule would change nothing");
}
