#include "Clipboard/CopyTrigger.h"

#include <gtest/gtest.h>

#include <functional>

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

// Each check says no to a text longer than its bound once trimmed, however it goes on, and
// yes to one at the bound; white space around the text does not count against it.
TEST(CopyTrigger, EachCheckLooksNoFurtherThanItsBound) {
    const auto padded = [](const QString& head, qsizetype size, QChar fill) {
        return head + QString(std::max<qsizetype>(0, size - head.size()), fill);
    };
    const QString link = QStringLiteral("https://example.com/");
    const QString mail = QStringLiteral("@example.org");
    const QString huge = padded(QStringLiteral("https://example.com/ prose "), 50 << 20, QLatin1Char('w'));
    const struct {
        const char* name;
        std::function<bool(const QString&)> check;
        QString atBound;
        QString overBound;
    } cases[] = {
        {"link", CopyTrigger::isSingleLink, padded(link, CopyTrigger::kLongestLink, QLatin1Char('a')),
         padded(link, CopyTrigger::kLongestLink + 1, QLatin1Char('a'))},
        {"e-mail address", CopyTrigger::isEmailAddress,
         QString(CopyTrigger::kLongestEmailAddress - mail.size(), QLatin1Char('a')) + mail,
         QString(CopyTrigger::kLongestEmailAddress - mail.size() + 1, QLatin1Char('a')) + mail},
        {"number", CopyTrigger::isNumber, QString(CopyTrigger::kLongestNumber, QLatin1Char('7')),
         QString(CopyTrigger::kLongestNumber + 1, QLatin1Char('7'))},
        {"phone number", CopyTrigger::isPhoneNumber, QStringLiteral("+(555) 123-4567 890 1"),
         QStringLiteral("+(555) 123-4567 890 12")},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(c.check(QStringLiteral(" \n") + c.atBound + QStringLiteral("\t "))) << c.name << " at its bound";
        EXPECT_FALSE(c.check(c.overBound)) << c.name << " past its bound";
        EXPECT_FALSE(c.check(huge)) << c.name << " of 50 MB";
    }
}
