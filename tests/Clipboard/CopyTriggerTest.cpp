#include "Clipboard/CopyTrigger.h"

#include <gtest/gtest.h>

namespace {
CopyEvent event(const QString& text) {
    CopyEvent e;
    e.text = text;
    return e;
}
}  // namespace

TEST(CopyTrigger, DeclaresTheKindsInOrder) {
    EXPECT_EQ(int(CopyTrigger::url), 0);
    EXPECT_EQ(int(CopyTrigger::email), 1);
    EXPECT_EQ(int(CopyTrigger::phoneNumber), 2);
    EXPECT_EQ(int(CopyTrigger::number), 3);
    EXPECT_EQ(int(CopyTrigger::json), 4);
    EXPECT_EQ(int(CopyTrigger::richText), 5);
}

TEST(CopyTrigger, LinkAndPhoneNumberTable) {
    struct Case {
        const char* text;
        bool url;
        bool phone;
    } cases[] = {
        {"https://example.com/a?b=1", true, false},
        {"  \n http://example.com \n", true, false},
        {"HTTPS://Example.com/Path", true, false},
        {"https://example.com and more", false, false},
        {"http:///nohost", false, false},
        {"ftp://example.com", false, false},
        {"example.com", false, false},
        {"+1 (555) 123-4567", false, true},
        {"555.123.4567", false, true},
        {"1 000 000", false, true},
        {"1234567", false, false},      // no separator
        {"12-34", false, false},        // too short
        {"100 000", false, false},      // only six digits
        {"1,000,000", false, false},    // commas are not allowed
        {"+1 555 123 4567 ext", false, false},
    };
    for (const auto& c : cases) {
        const auto e = event(QString::fromUtf8(c.text));
        EXPECT_EQ(CopyTrigger(CopyTrigger::url).matches(e), c.url) << c.text;
        EXPECT_EQ(CopyTrigger(CopyTrigger::phoneNumber).matches(e), c.phone) << c.text;
    }
}

TEST(CopyTrigger, EmailAddressTable) {
    const QString longName = QString(1 << 20, QLatin1Char('a'));
    const struct {
        QString text;
        bool email;
    } cases[] = {
        {QStringLiteral("someone@example.org"), true},
        {QStringLiteral(" someone@example.org \n"), true},
        {QStringLiteral("x+tag%1_y.z@sub.example.co"), true},
        {QStringLiteral("a@b@example.org"), false},  // two "@"
        {QStringLiteral("someone@example.org@"), false},
        {QStringLiteral("someone.example.org"), false},  // none
        {QStringLiteral("@example.org"), false},
        {QStringLiteral("someone@"), false},
        {QStringLiteral("someone@example.o"), false},
        {QStringLiteral("some one@example.org"), false},
        {QStringLiteral("someone@exa_mple.org"), false},
        {longName + QStringLiteral("@example.org"), true},
        {longName, false},
    };
    for (const auto& c : cases) EXPECT_EQ(CopyTrigger::isEmailAddress(c.text), c.email) << c.text.left(40).toStdString();
}

TEST(CopyTrigger, LinkHasNoLengthLimit) {
    const QString longLink = QStringLiteral("https://example.com/") + QString(20000, QLatin1Char('a'));
    EXPECT_TRUE(CopyTrigger(CopyTrigger::url).matches(event(longLink)));
}
