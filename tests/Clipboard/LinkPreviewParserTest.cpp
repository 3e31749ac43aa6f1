#include "Clipboard/LinkPreviewParser.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using LinkPreviewParser::Parsed;

std::optional<QString> some(const char* text) { return QString::fromUtf8(text); }

struct ParseCase {
    const char* name;
    QString page;
    Parsed expected;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class ParseTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTable, FindsTheFourFacts) {
    const ParseCase& c = GetParam();
    const Parsed got = LinkPreviewParser::parse(c.page);
    EXPECT_EQ(got.title, c.expected.title);
    EXPECT_EQ(got.siteName, c.expected.siteName);
    EXPECT_EQ(got.description, c.expected.description);
    EXPECT_EQ(got.faviconHref, c.expected.faviconHref);
}

const QString kFiller = QString(200000, QLatin1Char('x'));

INSTANTIATE_TEST_SUITE_P(
    Pages, ParseTable,
    ::testing::Values(
        ParseCase{"OrdinaryHead",
                  QStringLiteral("<html><head><META PROPERTY='og:site_name' CONTENT='Kelvara &amp; Co'>"
                                 "<meta content=\"A   short\n   description\" name=\"description\">"
                                 "<title>\n   Hello &mdash; World\n</title>"
                                 "<link rel=\"apple-touch-icon\" href=\"/touch.png\"><link href=\"/fav.ico\" rel=\"icon\">"
                                 "</head><body>text</body></html>"),
                  {some("Hello — World"), some("Kelvara & Co"), some("A short description"), some("/touch.png")}},
        ParseCase{"OgTitleWinsOverTheTitleElement",
                  QStringLiteral("<title>Element</title><meta property=\"og:title\" content=\"Graph\">"),
                  {some("Graph"), {}, {}, {}}},
        ParseCase{"EmptyOgTitleGivesNoTitle",
                  QStringLiteral("<meta property=\"og:title\" content=\"\"><title>Element</title>"), {}},
        ParseCase{"CapitalEntityAndNumericReference",
                  QStringLiteral("<title>Salt &AMP; Pepper &#8212; Shop</title>"),
                  {some("Salt & Pepper &#8212; Shop"), {}, {}, {}}},
        ParseCase{"ValueStopsAtTheOtherQuote",
                  QStringLiteral("<meta name=\"description\" content=\"It's here\">"), {{}, {}, some("It"), {}}},
        ParseCase{"OgDescriptionBeforeDescription",
                  QStringLiteral("<meta name=\"description\" content=\"plain\"><meta property=\"og:description\" "
                                 "content=\"graph\">"),
                  {{}, {}, some("graph"), {}}},
        ParseCase{"ShortcutIconHrefFirst",
                  QStringLiteral("<link href='/s.ico' rel='shortcut icon'><link rel=stylesheet href=/a.css>"),
                  {{}, {}, {}, some("/s.ico")}},
        ParseCase{"EntitiesOnlyAreNotEmpty", QStringLiteral("<title>&nbsp;</title>"), {some(" "), {}, {}, {}}},
        ParseCase{"MetadataTagIsNotAMetaTag",
                  QStringLiteral("<metadata name=\"description\" content=\"no\">"), {}},
        ParseCase{"TagAfterTheSearchedCharacters",
                  kFiller + QStringLiteral("<title>Late</title>"), {}},
        ParseCase{"TagJustInsideTheSearchedCharacters",
                  QString(199980, QLatin1Char('x')) + QStringLiteral("<title>Early</title>"), {some("Early"), {}, {}, {}}},
        ParseCase{"CharactersAreGraphemesNotCodeUnits",
                  // 199,980 flags of four code units each: the title starts at character 199,980.
                  QString::fromUtf8("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA").repeated(199980) + QStringLiteral("<title>In</title>"),
                  {some("In"), {}, {}, {}}},
        ParseCase{"NoTags", QStringLiteral("just some text without markup"), {}}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

TEST(LinkPreviewParser, CleanTrimsCollapsesAndDecodes) {
    EXPECT_EQ(LinkPreviewParser::clean(std::nullopt), std::nullopt);
    EXPECT_EQ(LinkPreviewParser::clean(QStringLiteral(" \n\t ")), std::nullopt);
    EXPECT_EQ(LinkPreviewParser::clean(QStringLiteral("  a \n\n b  ")), QStringLiteral("a b"));
    EXPECT_EQ(LinkPreviewParser::clean(QStringLiteral("&lt;b&gt; &QUOT;x&quot; &apos;&#39;&#x27; &ndash;&hellip;")),
              QString::fromUtf8("<b> \"x\" ''' –…"));
}

TEST(LinkPreviewParser, UnterminatedTagsEndWithoutFindingAnything) {
    const Parsed got = LinkPreviewParser::parse(QStringLiteral("<meta").repeated(40000) + QStringLiteral("<title>T"));
    EXPECT_EQ(got, Parsed{});
}

}  // namespace
