#include "Base/TextUtil.h"

#include <QTextBoundaryFinder>

#include <gtest/gtest.h>

#include <vector>

#include <random>

using namespace TextUtil;

TEST(TextUtil, CountsUserPerceivedCharacters) {
    struct Case { QString text; qsizetype count; };
    const Case cases[] = {
        {QString(), 0},
        {QStringLiteral("abc"), 3},
        {QStringLiteral("e\u0301"), 1},                              // e + combining acute
        {QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"), 1},   // thumbs up + skin tone
        {QString::fromUtf8("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"), 1},   // flag: two regional indicators
        {QStringLiteral("\r\n"), 1},
        // A 50 MB copy: CR LF pairs counted across it, the last unit a CR of its own.
        {QString(50 << 20, QLatin1Char('a')) + QStringLiteral("\r\n\r\n\r"), (50 << 20) + 3},
        {QString(50 << 20, QLatin1Char('a')) + QStringLiteral("e\u0301"), (50 << 20) + 1},
    };
    for (const auto& c : cases) EXPECT_EQ(characterCount(c.text), c.count) << c.text.left(60).toStdString();
}

// ASCII is counted without the boundary finder; random ASCII (CR, LF and controls among it)
// must count as the finder does.
TEST(TextUtil, CountsAsciiAsTheBoundaryFinderDoes) {
    std::mt19937 random(5);
    const char pool[] = "ab \r\n\r\t\x01\x7f.";
    for (int round = 0; round < 2000; ++round) {
        QString text;
        for (int n = int(random() % 12); n > 0; --n) text += QLatin1Char(pool[random() % (sizeof pool - 1)]);
        qsizetype expected = 0;
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        while (finder.toNextBoundary() > 0) ++expected;
        EXPECT_EQ(characterCount(text), expected) << QString(text).replace(u'\r', u'R').toStdString();
    }
}

// The boundaries are the finder's, for ASCII (found without it) and for any other text.
TEST(TextUtil, CharacterBoundariesAreTheBoundaryFinders) {
    std::mt19937 random(7);
    const QString pool = QString::fromUtf8("ab \r\n\t\x01.\u00e9\u0301\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD\xF0\x9F\x87\xA9");
    for (int round = 0; round < 2000; ++round) {
        QString text;
        // Every other round stays in ASCII.
        const qsizetype choices = round % 2 ? pool.size() : 7;
        for (int n = int(random() % 12); n > 0; --n) {
            const qsizetype at = qsizetype(random() % choices);
            text += pool[at].isLowSurrogate() ? pool.mid(at - 1, 2) : pool[at].isHighSurrogate() ? pool.mid(at, 2) : QString(pool[at]);
        }
        QList<qsizetype> expected{0};
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        while (finder.toNextBoundary() > 0) expected.append(finder.position());
        EXPECT_EQ(characterBoundaries(text), expected) << QString(text).replace(u'\r', u'R').toStdString();
    }
}

TEST(TextUtil, PrefixAndSuffixNeverSplitAClusterOrAPair) {
    const QString text = QString::fromUtf8("a\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD" "b");
    EXPECT_EQ(prefixCharacters(text, 2), QString::fromUtf8("a\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"));
    EXPECT_EQ(suffixCharacters(text, 1), QStringLiteral("b"));
    EXPECT_EQ(prefixCharacters(text, 10), text);
    EXPECT_EQ(prefixCharacters(text, 0), QString());
    EXPECT_EQ(characters(text).size(), 3);
}

// A shown name stops at its characters and at four units for each: one character can hold
// any number of marks, and what is laid out is units.
TEST(TextUtil, ElidedTextStopsAtItsCharactersAndAtFourUnitsEach) {
    const QString woman = QString::fromUcs4(U"\U0001F469", 1);
    struct Case {
        const char* name;
        QString text;
        qsizetype count;
        QString shown;
    };
    const QString heavy = QStringLiteral("x") + QString(300000, QChar(0x0301));
    QString joined = woman;
    for (int i = 1; i < 20; ++i) joined += QChar(0x200D) + woman;
    const std::vector<Case> cases{
        {"fits", QStringLiteral("Short"), 10, QStringLiteral("Short")},
        {"exactly the count", QStringLiteral("abcde"), 5, QStringLiteral("abcde")},
        {"one character more", QStringLiteral("abcdef"), 5, QStringLiteral("abcde…")},
        {"five characters of four units", QStringLiteral("e\u0301\u0301\u0301").repeated(5), 5,
         QStringLiteral("e\u0301\u0301\u0301").repeated(5)},
        {"one heavy character is cut inside", heavy, 5, heavy.left(20) + QStringLiteral("…")},
        {"separate emoji are characters", QStringLiteral("x") + woman.repeated(20), 5, QStringLiteral("x") + woman.repeated(4) + QStringLiteral("…")},
        // Unit 20 is the second half of the seventh woman: the cut comes before her.
        {"a cut never splits a pair", QStringLiteral("x") + joined, 5, QStringLiteral("x") + (woman + QChar(0x200D)).repeated(6) + QStringLiteral("…")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TextUtil::elidedCharacters(c.text, c.count), c.shown);
    }
}

TEST(TextUtil, TheTwoTrimsDiffer) {
    const QString text = QStringLiteral("\u00A0\t \n hello \u2003\n\u2028");
    EXPECT_EQ(trimmedWhitespaceAndNewlines(text), QStringLiteral("hello"));
    EXPECT_EQ(trimmedSpacesAndTabs(QStringLiteral(" \t\u00A0hi\n \t")), QStringLiteral("hi\n"));
    EXPECT_EQ(trimmedSpacesAndTabs(QStringLiteral("\nhi")), QStringLiteral("\nhi"));
    EXPECT_EQ(trimmedWhitespaceAndNewlines(QStringLiteral(" \n ")), QString());
}

// The bounded trim: its view is what the trim keeps, and a text past the bound gives nothing.
TEST(TextUtil, TrimmedWithinABound) {
    const struct {
        QString text;
        qsizetype bound;
        std::optional<QString> expected;
    } cases[] = {
        {QStringLiteral(" \n hello \u2003"), 5, QStringLiteral("hello")},
        {QStringLiteral(" \n hello \u2003"), 4, std::nullopt},
        {QStringLiteral(" \n "), 0, QString()},
        {QString(50 << 20, QLatin1Char('x')), 4096, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = trimmedWithin(c.text, c.bound);
        EXPECT_EQ(got ? std::optional(got->toString()) : std::nullopt, c.expected) << c.text.left(20).toStdString();
    }
}

TEST(TextUtil, BidiControlsBecomeVisibleMarksAndNothingElseChanges) {
    EXPECT_EQ(bidiControlMark(QChar(u'a')), QString());
    EXPECT_EQ(bidiControlMark(QChar(u'\u061C')), "<U+061C>");
    struct Case { QString text; QString shown; };
    const Case cases[] = {
        {QString(), QString()},
        {QStringLiteral("Fix grammar"), QStringLiteral("Fix grammar")},
        {QString::fromUtf16(u"Fix grammar \u202Egnp.exe"), QStringLiteral("Fix grammar <U+202E>gnp.exe")},
        {QString::fromUtf16(u"\u202A\u202B\u202C\u202D\u202E"), QStringLiteral("<U+202A><U+202B><U+202C><U+202D><U+202E>")},
        {QString::fromUtf16(u"a\u2066b\u2067c\u2068d\u2069"), QStringLiteral("a<U+2066>b<U+2067>c<U+2068>d<U+2069>")},
        {QString::fromUtf16(u"\u200E\u200F\u061C"), QStringLiteral("<U+200E><U+200F><U+061C>")},
        // Neighbours of the controls, joiners and right-to-left letters stay as they are.
        {QString::fromUtf16(u"\u200D\u2029\u202F\u2065\u206A\u05D0\u0627"), QString::fromUtf16(u"\u200D\u2029\u202F\u2065\u206A\u05D0\u0627")},
    };
    for (const Case& c : cases) EXPECT_EQ(withVisibleBidiMarks(c.text), c.shown) << c.shown.toStdString();
}

TEST(TextUtil, RegexIsAnchoredOverTheWholeStringWithIcuSemantics) {
    EXPECT_TRUE(fullMatch(QStringLiteral("[0-9]+"), QStringLiteral("123")));
    EXPECT_FALSE(fullMatch(QStringLiteral("[0-9]+"), QStringLiteral("123a")));
    EXPECT_TRUE(contains(QStringLiteral("[0-9]+"), QStringLiteral("a123")));
    EXPECT_TRUE(fullMatch(QStringLiteral("\\p{L}+"), QStringLiteral("Grüße")));
    EXPECT_TRUE(fullMatch(QStringLiteral("abc"), QStringLiteral("ABC"), true));
    EXPECT_FALSE(fullMatch(QStringLiteral("abc"), QStringLiteral("ABC")));
    EXPECT_FALSE(fullMatch(QStringLiteral("(unclosed"), QStringLiteral("(unclosed")));
    EXPECT_FALSE(isValidPattern(QStringLiteral("(unclosed")));
    EXPECT_EQ(replaceAll(QStringLiteral("(\\w+)@"), QStringLiteral("a@ b@"), QStringLiteral("<$1>")), QStringLiteral("<a> <b>"));
    EXPECT_EQ(firstMatch(QStringLiteral("(\\d+)-(\\d+)"), QStringLiteral("x 12-34 y")),
              (QStringList{QStringLiteral("12-34"), QStringLiteral("12"), QStringLiteral("34")}));
}
