#include "Clipboard/CaselessFinder.h"
#include "Clipboard/ClipboardHistoryStore.h"
#include "Clipboard/TextSignature.h"
#include "Clipboard/TextSignatureCache.h"

#include <gtest/gtest.h>

#include <QList>

#include <random>
#include <thread>
#include <vector>

namespace {

// Letters whose case folding is tricky (ß and ẞ, the long s, the Kelvin sign, the three sigmas,
// dotted and dotless i), accents, emoji and a character beyond 16 bits with a case pair (Deseret),
// a lone surrogate, U+FFFD, CR LF.
const QStringList& pieces() {
    static const QStringList list = {
        QStringLiteral("a"),      QStringLiteral("B"),      QStringLiteral("k"),      QStringLiteral("K"),
        QStringLiteral("\u212A"), QStringLiteral("s"),      QStringLiteral("S"),      QStringLiteral("\u017F"),
        QStringLiteral("\u00DF"), QStringLiteral("\u1E9E"), QStringLiteral("ss"),     QStringLiteral("\u03A3"),
        QStringLiteral("\u03C3"), QStringLiteral("\u03C2"), QStringLiteral("\u0130"), QStringLiteral("\u0131"),
        QStringLiteral("i"),      QStringLiteral("I"),      QStringLiteral("\u00E9"), QStringLiteral("\u00C9"),
        QStringLiteral("e\u0301"), QStringLiteral("\U0001F600"), QStringLiteral("\U0001F601"),
        QStringLiteral("\U00010400"), QStringLiteral("\U00010428"), QString(QChar(0xD83D)), QStringLiteral("\uFFFD"),
        QStringLiteral("\r\n"),   QStringLiteral("\n"),     QStringLiteral(" "),      QStringLiteral("word"),
        QStringLiteral("Word"),   QStringLiteral("WORD"),   QStringLiteral("\u4E2D"),
    };
    return list;
}

QString randomText(std::mt19937& random, int pieceCount) {
    QString out;
    for (int i = 0; i < pieceCount; ++i) out += pieces()[qsizetype(random() % pieces().size())];
    return out;
}

// A run of the text with its letters' case changed at random, or random pieces.
QString randomQuery(std::mt19937& random, const QString& text) {
    if (random() % 3 == 0 || text.size() < 2) return randomText(random, 1 + int(random() % 4));
    const qsizetype from = qsizetype(random() % text.size());
    QString query = text.mid(from, 1 + qsizetype(random() % 12));
    for (QChar& c : query) {
        if (c.isSurrogate()) continue;
        if (random() % 2) c = c.toUpper();
        else if (random() % 2) c = c.toLower();
    }
    return query;
}

ClipItem textClip(const QString& text) {
    ClipItem clip;
    clip.id = QUuid::createUuid();
    clip.content = ClipItem::Content::text(text);
    return clip;
}

// A text holding the query always passes its signature, and the search through the kept
// signatures finds exactly what the plain scan finds.
TEST(TextSignature, NeverRulesOutATextThatHoldsTheQuery) {
    TextSignatureCache signatures;
    std::mt19937 random(19);
    int held = 0, ruledOut = 0;
    for (int round = 0; round < 3000; ++round) {
        // Short texts, and texts long enough for the kept signatures (130 to 900 units).
        const QString text = randomText(random, round % 2 ? int(random() % 12) : 60 + int(random() % 160));
        const QString query = randomQuery(random, text);
        const CaselessFinder finder(query);
        const bool expected = finder.isIn(text);
        const bool may = TextSignature::of(text).mayContain(TextSignature::queryOf(query));
        if (expected) {
            ++held;
            ASSERT_TRUE(may) << text.toStdString() << " / " << query.toStdString();
        } else if (!may) {
            ++ruledOut;
        }
        ASSERT_EQ(finder.isInKept(text, signatures), expected) << text.toStdString() << " / " << query.toStdString();
    }
    EXPECT_GT(held, 500);      // both outcomes are exercised,
    EXPECT_GT(ruledOut, 200);  // and the signatures do rule texts out
}

// Every pair of 16-bit units that fold alike, in a run of four: a signature never tells them apart.
TEST(TextSignature, EveryCasePartnerInTheSixteenBitRangePasses) {
    QHash<char16_t, QList<char16_t>> byFold;
    for (int c = 0; c <= 0xFFFF; ++c)
        if (!QChar::isSurrogate(char32_t(c))) byFold[QChar(char16_t(c)).toCaseFolded().unicode()].append(char16_t(c));
    int pairs = 0;
    for (const QList<char16_t>& partners : std::as_const(byFold)) {
        if (partners.size() < 2) continue;
        for (const char16_t inText : partners) {
            const QString text = QStringLiteral("wxy") + QChar(inText) + QStringLiteral("zv");
            const TextSignature signature = TextSignature::of(text);
            for (const char16_t inQuery : partners) {
                const QString query = QStringLiteral("xy") + QChar(inQuery) + QStringLiteral("z");
                if (!CaselessFinder(query).isIn(text)) continue;
                ++pairs;
                ASSERT_TRUE(signature.mayContain(TextSignature::queryOf(query))) << int(inText) << " " << int(inQuery);
            }
        }
    }
    EXPECT_GT(pairs, 2000);
}

TEST(TextSignature, StoreSearchEqualsThePlainScan) {
    TextSignatureCache signatures;
    std::mt19937 random(4);
    QList<ClipItem> items;
    for (int i = 0; i < 300; ++i) items.append(textClip(randomText(random, int(random() % 300))));
    ClipItem image;
    image.id = QUuid::createUuid();
    image.content = ClipItem::Content::image(QStringLiteral("x.png"), {1, 1});
    image.ocrText = randomText(random, 200);
    items.append(image);
    int matched = 0;
    for (int round = 0; round < 200; ++round) {
        const ClipItem& from = items[qsizetype(random() % items.size())];
        const QString query = randomQuery(random, from.content.asText() ? from.content.asText()->plain : *from.ocrText);
        if (query.trimmed() != query || query.isEmpty()) continue;  // the search trims its query
        const CaselessFinder finder(query);
        QList<QUuid> plain, found;
        for (const ClipItem& clip : items)
            if (finder.isIn(clip.content.asText() ? clip.content.asText()->plain : *clip.ocrText)) plain.append(clip.id);
        for (const ClipItem& clip : HistorySearch::in(items, query, signatures)) found.append(clip.id);
        ASSERT_EQ(found, plain) << query.toStdString();
        matched += !plain.isEmpty();
    }
    EXPECT_GT(matched, 100);
}

// A signature is kept per buffer: a text changed after it was searched gets a fresh one, and
// entries whose text is gone are dropped, so they don't pile up.
TEST(TextSignatureCache, FollowsChangedTextsAndDropsGoneOnes) {
    TextSignatureCache signatures;
    QString text = QString(200, QLatin1Char('x')) + QStringLiteral("needle");
    const CaselessFinder needle(QStringLiteral("NEEDLE")), other(QStringLiteral("other"));
    EXPECT_TRUE(needle.isInKept(text, signatures));
    EXPECT_FALSE(other.isInKept(text, signatures));
    text.replace(QStringLiteral("needle"), QStringLiteral("Other!"));
    EXPECT_FALSE(needle.isInKept(text, signatures));
    EXPECT_TRUE(other.isInKept(text, signatures));

    const qsizetype before = signatures.size();
    {
        QStringList gone;
        for (int i = 0; i < 500; ++i) gone.append(QString(200, QLatin1Char('a' + i % 26)) + QString::number(i));
        for (const QString& t : std::as_const(gone)) EXPECT_FALSE(needle.isInKept(t, signatures));
        EXPECT_GE(signatures.size(), 500);
        EXPECT_GT(signatures.bytes(), 500 * 16);
    }
    // Enough lookups of a living text for a sweep.
    for (int i = 0; i < 8 * (4096 + int(signatures.size())); ++i) ASSERT_TRUE(other.isInKept(text, signatures));
    EXPECT_LE(signatures.size(), before + 1);
}

// Searches from several threads at once over shared texts agree with the plain scan.
TEST(TextSignatureCache, SearchesFromSeveralThreadsAgree) {
    TextSignatureCache signatures;  // one for every thread
    std::mt19937 random(8);
    QList<ClipItem> items;
    for (int i = 0; i < 200; ++i) items.append(textClip(randomText(random, 50 + int(random() % 200))));
    QStringList queries;
    for (int i = 0; i < 40; ++i) queries.append(randomQuery(random, items[i].content.asText()->plain).trimmed());
    queries.removeAll(QString());
    std::vector<qsizetype> expected;
    for (const QString& q : std::as_const(queries)) {
        qsizetype n = 0;
        const CaselessFinder finder(q);
        for (const ClipItem& clip : items) n += finder.isIn(clip.content.asText()->plain);
        expected.push_back(n);
    }
    std::vector<int> wrong(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int pass = 0; pass < 5; ++pass)
                for (qsizetype i = 0; i < queries.size(); ++i)
                    if (HistorySearch::in(items, queries[i], signatures).size() != expected[size_t(i)]) ++wrong[size_t(t)];
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

}  // namespace
