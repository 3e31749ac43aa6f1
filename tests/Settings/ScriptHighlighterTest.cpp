// Scripts as the settings window shows them: re-indented, coloured by token kind, bidi
// controls made visible, and the cache of finished results by stored source.
#include "Settings/ScriptHighlighter.h"

#include "Actions/JSFormatter.h"
#include "Settings/ScriptView.h"
#include "Settings/SectionText.h"

#include "support/RandomScript.h"
#include "support/ReferenceJSFormatter.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

using ScriptHighlighter::Ink;

namespace {

// The ink of every character of `part` at its first place in the shown text; none when the
// part keeps the default colour throughout, and a failure when it is coloured unevenly.
std::optional<Ink> inkOf(const ScriptHighlighter::Highlighted& shown, const QString& part) {
    const qsizetype at = shown.text.indexOf(part);
    EXPECT_GE(at, 0) << part.toStdString() << " not in " << shown.text.toStdString();
    std::optional<std::optional<Ink>> seen;
    for (qsizetype i = at; i < at + part.size(); ++i) {
        std::optional<Ink> ink;
        for (const auto& run : shown.runs)
            if (i >= run.start && i < run.start + run.length) ink = run.ink;
        if (seen && *seen != ink) ADD_FAILURE() << part.toStdString() << " is coloured unevenly";
        seen = ink;
    }
    return seen.value_or(std::nullopt);
}

class ScriptHighlighterTest : public ::testing::Test {
protected:
    void SetUp() override { ScriptHighlighter::clearCache(); }
    void TearDown() override { ScriptHighlighter::clearCache(); }
};

TEST_F(ScriptHighlighterTest, EachKindOfTokenGetsItsColour) {
    const QString script = "function transform(input) { // keep it short\n"
                           "const re = /a+b/g; return input.replace(re, \"x\").slice(0, 42) + 'y'; }";
    const auto shown = ScriptHighlighter::highlighted(script);
    EXPECT_EQ(shown.text, JSFormatter::prettyPrint(script)) << "the formatted text is shown";
    struct C {
        QString part;
        std::optional<Ink> ink;
    };
    const C cases[] = {
        {"function", Ink::keyword}, {"const", Ink::keyword},   {"return", Ink::keyword},
        {"\"x\"", Ink::string},     {"'y'", Ink::string},      {"42", Ink::number},
        {"0", Ink::number},         {"// keep it short", Ink::comment}, {"/a+b/g", Ink::regex},
        {"transform", std::nullopt}, {"input", std::nullopt},  {"replace", std::nullopt},
        {"(", std::nullopt},        {"{", std::nullopt},       {";", std::nullopt},
        {"=", std::nullopt},        {"+ ", std::nullopt},      {"\n", std::nullopt},
    };
    for (const C& c : cases) EXPECT_EQ(inkOf(shown, c.part), c.ink) << c.part.toStdString();

    // The colours: four sRGB values, comments in the window's secondary colour.
    EXPECT_EQ(ScriptHighlighter::rgb(Ink::keyword), (ScriptHighlighter::RGB{0.92, 0.40, 0.62}));
    EXPECT_EQ(ScriptHighlighter::rgb(Ink::string), (ScriptHighlighter::RGB{0.90, 0.49, 0.40}));
    EXPECT_EQ(ScriptHighlighter::rgb(Ink::number), (ScriptHighlighter::RGB{0.80, 0.66, 0.38}));
    EXPECT_EQ(ScriptHighlighter::rgb(Ink::regex), (ScriptHighlighter::RGB{0.85, 0.55, 0.35}));
    EXPECT_FALSE(ScriptHighlighter::rgb(Ink::comment));
}

TEST_F(ScriptHighlighterTest, CodeAfterALineSeparatorIsLiveCode) {
    for (const char16_t* separator : {u"\u2028", u"\u2029", u"\r"}) {
        const QString script = QStringLiteral("// c") + QString::fromUtf16(separator) + QStringLiteral("return 1");
        const auto shown = ScriptHighlighter::highlighted(script);
        EXPECT_EQ(inkOf(shown, "return"), Ink::keyword);
        EXPECT_EQ(inkOf(shown, "1"), Ink::number);
        EXPECT_EQ(inkOf(shown, "// c"), Ink::comment);
    }
}

TEST_F(ScriptHighlighterTest, BidiControlsShowAsVisibleMarks) {
    const QString script = QString::fromUtf16(u"return 'admin\u202E\u2066' // x\u200F");
    const auto shown = ScriptHighlighter::highlighted(script);
    for (char16_t c : {u'\u202E', u'\u2066', u'\u200F'}) EXPECT_FALSE(shown.text.contains(QChar(c)));
    EXPECT_TRUE(shown.text.contains("'admin<U+202E><U+2066>'")) << shown.text.toStdString();
    EXPECT_EQ(inkOf(shown, "<U+202E>"), Ink::mark);
    EXPECT_EQ(inkOf(shown, "<U+200F>"), Ink::mark);
    EXPECT_EQ(inkOf(shown, "'admin"), Ink::string);
    EXPECT_EQ(inkOf(shown, "'"), Ink::string);
}

TEST_F(ScriptHighlighterTest, TheCacheIsKeyedByTheStoredSourceAndClearedWhenFull) {
    const QString a = "return   1";
    const QString b = "return 1";
    ASSERT_EQ(JSFormatter::prettyPrint(a), JSFormatter::prettyPrint(b));
    ScriptHighlighter::highlighted(a);
    ScriptHighlighter::highlighted(a);
    EXPECT_EQ(ScriptHighlighter::cacheSize(), 1) << "the same script shown twice is one entry";
    ScriptHighlighter::highlighted(b);
    EXPECT_EQ(ScriptHighlighter::cacheSize(), 2) << "two spacings of one script are two entries";

    ScriptHighlighter::clearCache();
    for (int i = 0; i < ScriptHighlighter::kCacheLimit; ++i) ScriptHighlighter::highlighted(QString("return %1").arg(i));
    EXPECT_EQ(ScriptHighlighter::cacheSize(), 65);
    ScriptHighlighter::highlighted("return 0");
    EXPECT_EQ(ScriptHighlighter::cacheSize(), 65) << "a hit changes nothing";
    ScriptHighlighter::highlighted("return 'sixty-sixth'");
    EXPECT_EQ(ScriptHighlighter::cacheSize(), 1);
    EXPECT_TRUE(ScriptHighlighter::isCached("return 'sixty-sixth'"));
    EXPECT_FALSE(ScriptHighlighter::isCached("return 0"));
}

TEST_F(ScriptHighlighterTest, ColoursWhatThePlainColouringGivesOnGeneratedScripts) {
    std::mt19937 random(108);
    for (int n = 0; n < 4000; ++n) {
        const QString script = randomScript(random);
        ASSERT_EQ(ScriptHighlighter::colour(script), ReferenceJSFormatter::colour(script)) << escapedScript(script);
    }
    // A long script of the usual shapes, re-indented.
    QString longScript;
    for (int i = 0; i < 100; ++i)
        longScript += QStringLiteral("// step %1\nconst p%1 = input.replace(/\\s+$/gm, '').split(\"\\n\");\n"
                                     "if (p%1.length > %1 * 2.5) { input = p%1.join(' ') + `#${%1}`; }\n")
                          .arg(i);
    const auto coloured = ScriptHighlighter::colour(longScript);
    EXPECT_NE(coloured.text, longScript) << "re-indented";
    EXPECT_EQ(coloured, ReferenceJSFormatter::colour(longScript));
    // One far longer than the working lists are kept for, then a short one again.
    const QString huge = longScript.repeated(20);
    EXPECT_EQ(ScriptHighlighter::colour(huge), ReferenceJSFormatter::colour(huge));
    EXPECT_EQ(ScriptHighlighter::colour(longScript), coloured);
}

TEST_F(ScriptHighlighterTest, TheViewDrawsTheRunsReadOnly) {
    const QString script = "function transform(input) { return input + 1; // done\n}";
    ScriptView view(script, ScriptView::kListHeight);
    EXPECT_EQ(view.script(), script);
    EXPECT_EQ(view.toPlainText(), JSFormatter::prettyPrint(script));
    EXPECT_TRUE(view.isReadOnly());
    EXPECT_TRUE(view.textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(view.height(), 140);
    EXPECT_TRUE(QFontInfo(view.font()).fixedPitch());

    auto colourAt = [&](const QString& part) -> std::optional<QColor> {
        const int at = int(view.toPlainText().indexOf(part));
        EXPECT_GE(at, 0) << part.toStdString();
        QTextCursor cursor(view.document());
        cursor.setPosition(at + 1);  // the format of the character before the cursor
        const QTextCharFormat format = cursor.charFormat();
        if (!format.hasProperty(QTextFormat::ForegroundBrush)) return std::nullopt;
        return format.foreground().color();
    };
    EXPECT_EQ(colourAt("function"), QColor::fromRgbF(0.92f, 0.40f, 0.62f));
    EXPECT_EQ(colourAt("1;"), QColor::fromRgbF(0.80f, 0.66f, 0.38f));
    EXPECT_EQ(colourAt("// done"), SectionText::color(SectionText::Tone::secondary));
    EXPECT_FALSE(colourAt("input"));
    EXPECT_FALSE(colourAt("+"));
}

}  // namespace
