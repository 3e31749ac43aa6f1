#include "Clipboard/ClipKind.h"
#include "Clipboard/HistoryRetention.h"
#include "Clipboard/RetentionPeriod.h"
#include "Platform/UserDefaults.h"

#include <gtest/gtest.h>

TEST(ClipKind, ClassifiesATableOfTexts) {
    struct Case {
        const char* text;
        bool rich;
        ClipKind::Value kind;
    } cases[] = {
        {"  https://example.com/page \n", false, ClipKind::url},
        {"https://example.com/page", true, ClipKind::url},  // a link stays a link with rich flavors
        {"https://example.com/page then words", false, ClipKind::plainText},
        {"https://example.com/page then words", true, ClipKind::richText},
        {" someone@example.org ", false, ClipKind::email},
        {"write to someone@example.org today", false, ClipKind::plainText},
        {"1,000,000", false, ClipKind::number},
        {"1 000 000", false, ClipKind::phone},
        {"100 000", false, ClipKind::number},
        {"1234567", false, ClipKind::number},
        {"-12.5", false, ClipKind::number},
        {"3.14", false, ClipKind::number},
        {"12e3", false, ClipKind::plainText},
        {"+44 20 7946 0958", false, ClipKind::phone},
        {"{\"a\": [1, 2]}", false, ClipKind::json},
        {"[1, 2, 3]", false, ClipKind::json},
        {"{not json", false, ClipKind::plainText},
        {"E621E1F8-C36C-495A-93FC-0C247A3E6E5F", false, ClipKind::identifier},
        {"deadbeefdeadbeef00", false, ClipKind::identifier},
        {"1234567890123456", false, ClipKind::number},  // decimal digits only
        {"order_2024-ABC.x", false, ClipKind::identifier},
        {"order_abc-def.xyz", false, ClipKind::plainText},  // no digit
        {"abc123", false, ClipKind::plainText},             // under 12 characters
        {"```\nsome code", false, ClipKind::code},
        {"```one line", false, ClipKind::code},
        {"#!/bin/sh", false, ClipKind::code},
        {"x = 1;", false, ClipKind::plainText},  // one non-empty line is not enough
        {"int main() {\n  return 0;\n}", false, ClipKind::code},
        {"plain words here\n    indented words", false, ClipKind::code},  // half the lines
        {"    indented first\nplain second", false, ClipKind::plainText},   // trimmed first
        {"first line\nsecond line\nreturn x;", false, ClipKind::plainText},  // one of three
        {"first line\nx = 1\nreturn x;", false, ClipKind::code},             // two of three
        {"import os\r\nprint(x)\r\n", false, ClipKind::code},
        {"Hello there, friend.", false, ClipKind::plainText},
        {"Hello there, friend.", true, ClipKind::richText},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClipKind::classify(QString::fromUtf8(c.text), c.rich).rawValue(), ClipKind(c.kind).rawValue())
            << c.text;
}

// Code is a share of at least 0.35 of the non-empty lines among the first 400; however the
// lines are laid out, and however long one of them is, the share alone decides.
TEST(ClipKind, CodeIsTheShareOfTheFirst400Lines) {
    const auto lines = [](int n, const QString& line) {
        QString out;
        for (int i = 0; i < n; ++i) out += line + QLatin1Char('\n');
        return out;
    };
    const QString prose = QStringLiteral("just some words");
    const QString code = QStringLiteral("x = 1;");
    const QString longProse = QString(200000, QLatin1Char('w'));
    const struct {
        const char* name;
        QString text;
        ClipKind::Value kind;
    } cases[] = {
        {"7 of 20, last", lines(13, prose) + lines(7, code), ClipKind::code},
        {"6 of 20, last", lines(14, prose) + lines(6, code), ClipKind::plainText},
        {"7 of 20, first", lines(7, code) + lines(13, prose), ClipKind::code},
        {"6 of 20, between", lines(7, prose) + lines(6, code) + lines(7, prose), ClipKind::plainText},
        {"a long line and a code line", longProse + QStringLiteral("\nreturn x;"), ClipKind::code},
        {"a long code line and words", QStringLiteral("value = ") + longProse + QStringLiteral("\nwords"), ClipKind::code},
        {"a long line and two of words", longProse + QLatin1Char('\n') + lines(2, prose), ClipKind::plainText},
        {"a long line alone", longProse, ClipKind::plainText},
        {"only the first 400 lines count", lines(300, prose) + lines(200, code), ClipKind::plainText},
        {"blank lines of spaces, tabs and CR", QStringLiteral("x = 1\n \t\r\n\nreturn x;"), ClipKind::code},
        {"one line among blank ones", QStringLiteral("x = 1\n   \n\t\n\r\n"), ClipKind::plainText},
        {"empty lines count towards 400 (in)", lines(2, prose) + QString(396, QLatin1Char('\n')) + lines(2, code), ClipKind::code},
        {"empty lines count towards 400 (out)", lines(2, prose) + QString(397, QLatin1Char('\n')) + lines(2, code), ClipKind::plainText},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClipKind::classify(c.text, false).rawValue(), ClipKind(c.kind).rawValue()) << c.name;
}

TEST(ClipKind, RawValuesAndLabels) {
    QStringList raws;
    for (ClipKind k : ClipKind::allCases()) raws << k.rawValue();
    EXPECT_EQ(raws, (QStringList{"url", "email", "phone", "number", "json", "identifier", "code", "richText",
                                 "plainText", "image"}));
    EXPECT_EQ(ClipKind(ClipKind::identifier).settingsLabel(), QStringLiteral("IDs & hashes"));
    EXPECT_FALSE(ClipKind::fromRawValue(QStringLiteral("URL")).has_value());
    EXPECT_EQ(RetentionPeriod::fromRawValue(QStringLiteral("never")), RetentionPeriod::never);
    EXPECT_FALSE(RetentionPeriod(RetentionPeriod::forever).allowanceSeconds().has_value());
    EXPECT_EQ(*RetentionPeriod(RetentionPeriod::month).allowanceSeconds(), 2592000.0);
}

TEST(HistoryRetention, LoadsKnownEntriesAndSetKeepsTheRest) {
    UserDefaults d;
    EXPECT_TRUE(HistoryRetention::load(d).empty());
    d.set(QStringLiteral("historyRetention"),
          QVariantMap{{"url", "month"}, {"bogus", "day"}, {"code", "sometimes"}});
    const auto rules = HistoryRetention::load(d);
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules.at(ClipKind::url), RetentionPeriod::month);

    HistoryRetention::set(RetentionPeriod::never, ClipKind::image, d);
    HistoryRetention::set(std::nullopt, ClipKind::url, d);
    const auto stored = HistoryRetention::rules(d);
    EXPECT_EQ(stored.value("image"), QStringLiteral("never"));
    EXPECT_FALSE(stored.contains("url"));
    EXPECT_EQ(stored.value("bogus"), QStringLiteral("day"));  // not understood, kept

    // A value that is not a string makes the whole dictionary unreadable.
    d.set(QStringLiteral("historyRetention"), QVariantMap{{"url", "week"}, {"code", 3}});
    EXPECT_TRUE(HistoryRetention::rules(d).isEmpty());
    HistoryRetention::set(RetentionPeriod::day, ClipKind::code, d);
    EXPECT_EQ(HistoryRetention::rules(d), (QMap<QString, QString>{{"code", "day"}}));
}
