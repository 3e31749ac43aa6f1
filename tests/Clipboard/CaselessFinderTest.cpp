#include "Clipboard/CaselessFinder.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// The finder must agree with QString::contains ignoring case, whatever path it takes.
TEST(CaselessFinder, AgreesWithQStringContainsOnRandomTexts) {
    const QString alphabet = QStringLiteral("abAB k\u212AsS\u017F\u00e9\u00c9\n");
    std::mt19937 random(7);
    const auto pick = [&](int length) {
        QString out;
        for (int i = 0; i < length; ++i) out += alphabet[int(random() % alphabet.size())];
        return out;
    };
    int found = 0;
    for (int round = 0; round < 4000; ++round) {
        const QString text = pick(int(random() % 40));
        const QString query = pick(1 + int(random() % 3));
        const bool expected = text.contains(query, Qt::CaseInsensitive);
        found += expected;
        ASSERT_EQ(CaselessFinder(query).isIn(text), expected) << text.toStdString() << " / " << query.toStdString();
    }
    EXPECT_GT(found, 400);  // both outcomes are exercised
}

// Longer queries of ASCII characters are compared unit by unit through the case partners;
// texts hold the partners, accents and characters beyond the 16-bit range.
TEST(CaselessFinder, AgreesWithQStringContainsForLongerAsciiQueries) {
    const QString alphabet = QStringLiteral("abkKsS\u212A\u017F\u00e9 \U0001D400");
    const QString asciiAlphabet = QStringLiteral("abkKsSB");
    std::mt19937 random(9);
    int found = 0;
    for (int round = 0; round < 4000; ++round) {
        QString text, query;
        for (int i = int(random() % 60); i > 0; --i) text += alphabet.mid(qsizetype(random() % alphabet.size()), 1);
        for (int i = 2 + int(random() % 5); i > 0; --i) query += asciiAlphabet[qsizetype(random() % asciiAlphabet.size())];
        if (random() % 3 == 0 && text.size() > 6) query = text.mid(qsizetype(random() % (text.size() - 5)), 5).toUpper();
        const bool expected = text.contains(query, Qt::CaseInsensitive);
        found += expected;
        ASSERT_EQ(CaselessFinder(query).isIn(text), expected) << text.toStdString() << " / " << query.toStdString();
    }
    EXPECT_GT(found, 400);
}

// A query that starts beyond ASCII is compared as QString::contains compares, characters beyond
// the 16-bit range included (Qt 6.8's QStringMatcher, ignoring case, finds none of those).
TEST(CaselessFinder, AQueryWithACharacterBeyondSixteenBitsIsFoundIgnoringCase) {
    const QString bold = QStringLiteral("\U0001D400");  // MATHEMATICAL BOLD CAPITAL A
    for (const QString& query : {bold + QStringLiteral("SSK"), QStringLiteral("\u00C9") + bold + QStringLiteral("b")}) {
        SCOPED_TRACE(query.toStdString());
        for (const QString& text : {query, QStringLiteral("x") + query.toLower(), QString(600, u'x') + query.toLower()}) {
            ASSERT_TRUE(text.contains(query, Qt::CaseInsensitive));
            EXPECT_TRUE(CaselessFinder(query).isIn(text)) << text.size();
        }
        EXPECT_FALSE(CaselessFinder(query).isIn(query.left(query.size() - 1)));
    }
}

TEST(CaselessFinder, MatchesAtEveryPositionAroundTheEightWideScan) {
    for (int length = 1; length <= 40; ++length) {
        for (int at = 0; at + 2 <= length; ++at) {
            QString text(length, QLatin1Char('x'));
            text[at] = QLatin1Char('Q');
            text[at + 1] = QLatin1Char('u');
            EXPECT_TRUE(CaselessFinder(QStringLiteral("qU")).isIn(text)) << length << " " << at;
            EXPECT_FALSE(CaselessFinder(QStringLiteral("qUx")).isIn(text.left(at + 2))) << length << " " << at;
        }
    }
    EXPECT_TRUE(CaselessFinder(QStringLiteral("kilo")).isIn(QStringLiteral("\u212Ailo")));  // Kelvin sign
    EXPECT_FALSE(CaselessFinder(QStringLiteral("abc")).isIn(QStringLiteral("ab")));
}

}  // namespace
