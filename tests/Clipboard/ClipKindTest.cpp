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
