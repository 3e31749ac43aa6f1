#include "Actions/JSFormatter.h"

#include "ActionsTestSupport.h"
#include "support/RandomScript.h"
#include "support/ReferenceJSFormatter.h"

#include <gtest/gtest.h>

using JSFormatter::Token;
using JSFormatter::TokenKind;
using K = TokenKind;

namespace {

QList<Token> significant(const QString& source) {
    QList<Token> out;
    for (const Token& t : JSFormatter::tokenize(source))
        if (t.kind != K::whitespace) out << t;
    return out;
}

std::string describe(const QList<Token>& tokens) {
    std::string s;
    for (const Token& t : tokens) s += "[" + t.text.toStdString() + ":" + std::to_string(int(t.kind)) + "]";
    return s;
}

}  // namespace

TEST(JSFormatter, TokenizeTable) {
    struct C {
        QString source;
        QList<Token> tokens;  // without white space
    };
    const C cases[] = {
        {"a / b", {{"a", K::identifier}, {"/", K::op}, {"b", K::identifier}}},
        {"(a) / 2", {{"(", K::punctuation}, {"a", K::identifier}, {")", K::punctuation}, {"/", K::op}, {"2", K::number}}},
        {"this / 2", {{"this", K::keyword}, {"/", K::op}, {"2", K::number}}},
        {"x = /a[/]b/gi", {{"x", K::identifier}, {"=", K::op}, {"/a[/]b/gi", K::regex}}},
        {"f(/x/, /y/)", {{"f", K::identifier}, {"(", K::punctuation}, {"/x/", K::regex}, {",", K::punctuation},
                          {"/y/", K::regex}, {")", K::punctuation}}},
        {"return /\\d+/.test(t)", {{"return", K::keyword}, {"/\\d+/", K::regex}, {".", K::punctuation},
                                    {"test", K::identifier}, {"(", K::punctuation}, {"t", K::identifier},
                                    {")", K::punctuation}}},
        // A regular expression not closed on its line is an operator and ordinary tokens.
        {"x = /ab\nc", {{"x", K::identifier}, {"=", K::op}, {"/", K::op}, {"ab", K::identifier}, {"c", K::identifier}}},
        {"`a ${ {b: `c`}.b } d` + 1", {{"`a ${ {b: `c`}.b } d`", K::string}, {"+", K::op}, {"1", K::number}}},
        {"1_000 .5 1e-3 0xFF 10n 2.5E+7 0b1_0", {{"1_000", K::number}, {".5", K::number}, {"1e-3", K::number},
                                                 {"0xFF", K::number}, {"10n", K::number}, {"2.5E+7", K::number},
                                                 {"0b1_0", K::number}}},
        {"a // end", {{"a", K::identifier}, {"// end", K::comment}}},
        // A line comment ends at every line terminator, so the code after it is live code.
        {"// c\rreturn 1", {{"// c", K::comment}, {"return", K::keyword}, {"1", K::number}}},
        {QString::fromUtf16(u"// c\u2028return 1"), {{"// c", K::comment}, {"return", K::keyword}, {"1", K::number}}},
        {QString::fromUtf16(u"// c\u2029x"), {{"// c", K::comment}, {"x", K::identifier}}},
        {"// c\r\nx", {{"// c", K::comment}, {"x", K::identifier}}},
        {"a /* open", {{"a", K::identifier}, {"/* open", K::comment}}},
        {"/*/ x */y", {{"/*/ x */", K::comment}, {"y", K::identifier}}},
        {"'it\\'s' \"two\nlines", {{"'it\\'s'", K::string}, {"\"two", K::string}, {"lines", K::identifier}}},
        {"a >>>= b ?? c?.d", {{"a", K::identifier}, {">>>=", K::op}, {"b", K::identifier}, {"??", K::op},
                               {"c", K::identifier}, {"?.", K::op}, {"d", K::identifier}}},
        {QString::fromUtf8("const \u00fcber$ = #"), {{"const", K::keyword}, {QString::fromUtf8("\u00fcber$"), K::identifier},
                                                     {"=", K::op}, {"#", K::op}}},
        {"x /", {{"x", K::identifier}, {"/", K::op}}},
        {"/", {{"/", K::op}}},
    };
    for (const C& c : cases) {
        EXPECT_EQ(significant(c.source), c.tokens) << c.source.toStdString() << " -> " << describe(significant(c.source));
    }
}

TEST(JSFormatter, TokensCoverTheSource) {
    const QString sources[] = {"function transform(input) {\n  return input.trim(); // done\n}", "`unclosed ${a",
                               "\"unclosed", "/* never closed", "a\r\n\tb", QString::fromUtf8("x = 'e\u0301'")};
    for (const QString& s : sources) {
        QString joined;
        for (const Token& t : JSFormatter::tokenize(s)) joined += t.text;
        EXPECT_EQ(joined, s);
    }
}

TEST(JSFormatter, PrettyPrintTable) {
    struct C {
        QString source;
        QString expected;
    };
    const C cases[] = {
        {"", ""},
        {"  \n ", "  \n "},
        {"function transform(input) { return input.trim(); }",
         "function transform(input) {\n  return input.trim();\n}"},
        {"function f(x){if(x){return 1;}else{return 2;}}",
         "function f(x) {\n  if (x) {\n    return 1;\n  } else {\n    return 2;\n  }\n}"},
        {"a.map(function (c) { return c; });", "a.map(function (c) {\n  return c;\n});"},
        {"for(let i=0;i<n;i++){s+=i;}", "for (let i = 0; i < n; i++) {\n  s += i;\n}"},
        {"const r = /a[/]b/g; x = y / 2;", "const r = /a[/]b/g;\nx = y / 2;"},
        {"// note\nreturn a?.b[0]", "// note\nreturn a?.b[0]"},
        {QString::fromUtf16(u"// c\u2028return 1"), "// c\nreturn 1"},
        {"x = [1, 2]; f(!a, -b)", "x = [1, 2];\nf(!a, - b)"},  // a unary minus is spaced like any operator
        {"try { a(); } catch (e) { b(); } finally { c(); }",
         "try {\n  a();\n} catch (e) {\n  b();\n} finally {\n  c();\n}"},
    };
    for (const C& c : cases) EXPECT_EQ(JSFormatter::prettyPrint(c.source), c.expected) << c.source.toStdString();
}

TEST(JSFormatter, GivesTheSourceBackWhenReindentingWouldChangeItsTokens) {
    // Written without their spaces these would read differently: "a.5" is "a" and ".5",
    // "!=" is one operator.
    const QString sources[] = {"x = a. 5;", "if (a ! = b) { c(); }"};
    for (const QString& s : sources) EXPECT_EQ(JSFormatter::prettyPrint(s), s);
    // Unclosed comments run to the end and stay whole.
    EXPECT_EQ(JSFormatter::prettyPrint("a; /* open"), "a;\n/* open");
}

TEST(JSFormatter, GivesWhatThePlainTokenizerGivesOnGeneratedScripts) {
    std::mt19937 random(46);
    for (int n = 0; n < 6000; ++n) {
        const QString source = randomScript(random);
        const std::string shown = escapedScript(source);
        const QList<Token> expected = ReferenceJSFormatter::tokenize(source);
        ASSERT_EQ(JSFormatter::tokenize(source), expected) << shown;

        // The spans are the same tokens, by place.
        const QList<JSFormatter::Span> spans = JSFormatter::spans(source);
        ASSERT_EQ(spans.size(), expected.size()) << shown;
        for (qsizetype k = 0; k < spans.size(); ++k)
            ASSERT_EQ((Token{source.mid(spans[k].start, spans[k].length), spans[k].kind}), expected[k]) << shown;

        QList<Token> expectedShown;
        const QString expectedText = ReferenceJSFormatter::prettyPrint(source, &expectedShown);
        QList<JSFormatter::Span> shownSpans;
        const QString text = JSFormatter::prettyPrint(source, &shownSpans);
        ASSERT_EQ(text, expectedText) << shown;
        ASSERT_EQ(JSFormatter::prettyPrint(source), expectedText) << shown;
        ASSERT_EQ(shownSpans.size(), expectedShown.size()) << shown;
        for (qsizetype k = 0; k < shownSpans.size(); ++k)
            ASSERT_EQ((Token{text.mid(shownSpans[k].start, shownSpans[k].length), shownSpans[k].kind}),
                      expectedShown[k])
                << shown;
    }
}
