#include "Clipboard/ClipVectorMath.h"
#include "Clipboard/ClipboardHistoryStore.h"
#include "Clipboard/SemanticSearchRanking.h"
#include "Clipboard/TextSignatureCache.h"
#include "Clipboard/FuzzyScore.h"
#include "Base/TextUtil.h"
#include "Base/UTC.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <limits>

namespace {

using SemanticSearchRanking::Candidate;

const QDateTime kNow = QDateTime::fromSecsSinceEpoch(1800000000, kUTC);

ClipItem textClip(const QString& text, double ageSeconds = 0, std::optional<QString> label = std::nullopt) {
    ClipItem c;
    c.id = QUuid::createUuid();
    c.content = ClipItem::Content::text(text);
    c.lastCopied = kNow.addMSecs(-qint64(ageSeconds * 1000));
    c.contentHash = text;  // any distinct key does
    c.label = std::move(label);
    return c;
}

QStringList texts(const QList<ClipItem>& items) {
    QStringList out;
    for (const auto& c : items) out << (c.content.asText() ? c.content.asText()->plain : QStringLiteral("<image>"));
    return out;
}

struct KeywordCase {
    const char* query;
    std::optional<const char*> text;
    std::optional<const char*> label;
    std::optional<double> expected;
};

TEST(SemanticSearchRanking, KeywordScoreAsATable) {
    const double inf = std::numeric_limits<double>::infinity();
    const KeywordCase cases[] = {
        {"work", "notes", "Work", 3.87},                    // phrase hit 2, fuzzy 3.87 wins
        {"ab", "xxab yy", std::nullopt, 0},                 // phrase hit 0; fuzzy 0.975 below 1.0 is dropped
        {"quick fox", "the quick brown fox", std::nullopt, 8.52},
        {"fox quick", "the quick brown fox", std::nullopt, 6},  // both words: 9 - 3; no fuzzy order
        {"a", "banana", std::nullopt, -1},                  // phrase hit 1 - 2; fuzzy too low
        {"zzz", "abc", std::nullopt, std::nullopt},
        {"fox wolf", "the quick brown fox", std::nullopt, std::nullopt},  // one of two words
        {"notes work", "notes", "Work", 7},                  // words found across label and text
        {"ABC", "abc", std::nullopt, inf},
        {"x", std::nullopt, std::nullopt, std::nullopt},    // an image without text or label
        {"fox", std::nullopt, "Fox photo", 0.9 + 2 - 0.005 * 6},  // the label alone
        {"work\nnotes", "notes", "Work", inf},              // a phrase across the line feed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const auto text = c.text ? std::optional<QString>(QString::fromUtf8(*c.text)) : std::nullopt;
        const auto label = c.label ? std::optional<QString>(QString::fromUtf8(*c.label)) : std::nullopt;
        const auto got = SemanticSearchRanking::keywordScore(QString::fromUtf8(c.query), text, label);
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (!got) continue;
        if (std::isinf(*c.expected)) EXPECT_EQ(*got, *c.expected);
        else EXPECT_NEAR(*got, *c.expected, 1e-9);
    }
}

TEST(SemanticSearchRanking, PhraseHitIsExactlyAClipTheStoreSearchFinds) {
    // The store compares by simple case folding: the Kelvin sign is a k, "ß" is not "ss".
    EXPECT_TRUE(SemanticSearchRanking::keywordScore(QStringLiteral("kilo"), QStringLiteral("\u212Ailo"), std::nullopt));
    EXPECT_EQ(SemanticSearchRanking::keywordScore(QStringLiteral("strasse"), QStringLiteral("Stra\u00dfe 5"), std::nullopt),
              std::nullopt);
}

TEST(SemanticSearchRanking, MeaningThresholdAndRecencyBonus) {
    const auto meaning = [](double score, double ageDays = 0) {
        return Candidate{std::nullopt, score, kNow.addSecs(-qint64(ageDays * 86400))};
    };
    // 0.50, 0.40, 0.34: the threshold is 0.35, so 0.34 is out before the bonus could lift it.
    EXPECT_EQ(SemanticSearchRanking::rankedIndices({meaning(0.34), meaning(0.50, 30), meaning(0.40, 30)}, kNow),
              (std::vector<int>{1, 2}));
    // A best of 0.2 gives the floor 0.1; a best of 0.08 leaves nothing.
    EXPECT_EQ(SemanticSearchRanking::rankedIndices({meaning(0.2), meaning(0.1), meaning(0.09)}, kNow),
              (std::vector<int>{0, 1}));
    EXPECT_TRUE(SemanticSearchRanking::rankedIndices({meaning(0.08)}, kNow).empty());
    EXPECT_TRUE(SemanticSearchRanking::rankedIndices({meaning(std::nan(""))}, kNow).empty());

    EXPECT_NEAR(SemanticSearchRanking::recencyBonus(kNow, kNow), 0.05, 1e-12);
    EXPECT_NEAR(SemanticSearchRanking::recencyBonus(kNow.addDays(-1), kNow), 0.025, 1e-12);
    EXPECT_NEAR(SemanticSearchRanking::recencyBonus(kNow.addDays(2), kNow), 0.05, 1e-12);
    // The bonus decides: 0.40 a day old (0.425) goes after 0.38 now (0.43).
    EXPECT_EQ(SemanticSearchRanking::rankedIndices({meaning(0.40, 1), meaning(0.38)}, kNow), (std::vector<int>{1, 0}));
}

TEST(SemanticSearchRanking, KeywordHitsFirstByScoreThenDateThenInputOrder) {
    const QDateTime old = kNow.addDays(-3);
    const std::vector<Candidate> candidates = {
        {std::nullopt, 0.9, kNow},  // a strong meaning hit
        {2.0, std::nullopt, old},
        {2.0, std::nullopt, kNow},  // equal score, newer: first
        {0.0, 0.99, old},           // keyword 0 still a keyword hit, whatever its meaning score
        {2.0, std::nullopt, old},   // equal score and date: after index 1
        {std::nullopt, std::nullopt, kNow},
    };
    EXPECT_EQ(SemanticSearchRanking::rankedIndices(candidates, kNow), (std::vector<int>{2, 1, 4, 3, 0}));
}

TEST(SemanticSearchRanking, RankBlankQueryAndKeywordOnly) {
    TextSignatureCache signatures;
    const QList<ClipItem> items = {textClip(QStringLiteral("alpha")), textClip(QStringLiteral("beta"))};
    EXPECT_EQ(SemanticSearchRanking::rank(items, QStringLiteral(" \n "), ClipVector{1, 0}, {}, kNow, signatures), items);
    EXPECT_EQ(texts(SemanticSearchRanking::rank(items, QStringLiteral("beta"), std::nullopt, {}, kNow, signatures)),
              QStringList{"beta"});
    ClipItem image;
    image.id = QUuid::createUuid();
    image.content = ClipItem::Content::image(QStringLiteral("x.png"), {1, 1});
    image.ocrText = QStringLiteral("Beta test");
    image.lastCopied = kNow;
    ClipItem blank = image;
    blank.id = QUuid::createUuid();
    blank.ocrText = QString();
    EXPECT_EQ(SemanticSearchRanking::rank({blank, image}, QStringLiteral("beta"), std::nullopt, {}, kNow, signatures),
              QList<ClipItem>{image});
}

TEST(SemanticSearchRanking, RankByMeaningAfterCentring) {
    TextSignatureCache signatures;
    // Three clips; the mean of their vectors is removed before comparing with the query.
    QList<ClipItem> items = {textClip(QStringLiteral("cats purr")), textClip(QStringLiteral("dogs bark")),
                             textClip(QStringLiteral("stock prices"))};
    SemanticSearchRanking::VectorStore store;
    store.insert(items[0].contentHash, {1.0f, 0.9f, 0.0f});
    store.insert(items[1].contentHash, {0.9f, 1.0f, 0.0f});
    store.insert(items[2].contentHash, {0.0f, 0.0f, 1.0f});
    const auto ranked = SemanticSearchRanking::rank(items, QStringLiteral("kittens"), ClipVector{1.0f, 0.8f, 0.0f}, store, kNow, signatures);
    EXPECT_EQ(texts(ranked), (QStringList{"cats purr", "dogs bark"}));

    // A stored vector of another length scores 0 and never passes the floor.
    store.insert(items[0].contentHash, {1.0f, 0.8f});
    const auto mismatched = SemanticSearchRanking::rank(items, QStringLiteral("kittens"), ClipVector{1.0f, 0.8f, 0.0f}, store, kNow, signatures);
    EXPECT_FALSE(texts(mismatched).contains(QStringLiteral("cats purr")));
    // No stored vectors at all: keyword hits only.
    EXPECT_TRUE(SemanticSearchRanking::rank(items, QStringLiteral("kittens"), ClipVector{1, 0, 0}, {}, kNow, signatures).isEmpty());
}

TEST(ClipVectorMath, EdgeCases) {
    EXPECT_EQ(ClipVectorMath::normalized({0, 0, 0}), (ClipVector{0, 0, 0}));
    EXPECT_EQ(ClipVectorMath::normalized({}), ClipVector{});
    const ClipVector unit = ClipVectorMath::normalized({3, 4});
    EXPECT_FLOAT_EQ(unit[0], 0.6f);
    EXPECT_FLOAT_EQ(unit[1], 0.8f);

    EXPECT_FALSE(ClipVectorMath::mean({}));
    // Vectors of another length than the first are skipped, and do not count in the divisor.
    EXPECT_EQ(ClipVectorMath::mean({{1, 2}, {9, 9, 9}, {3, 4}}), (ClipVector{2, 3}));

    // A length mismatch with the mean: the vector is only normalised.
    EXPECT_EQ(ClipVectorMath::centered({3, 4}, {1, 1, 1}), ClipVectorMath::normalized({3, 4}));
    const ClipVector c = ClipVectorMath::centered({2, 1}, {1, 1});
    EXPECT_EQ(c, (ClipVector{1, 0}));
    EXPECT_EQ(ClipVectorMath::dot({1, 2}, {3}), 0.0f);
    EXPECT_EQ(ClipVectorMath::dot({}, {}), 0.0f);
}

// The ranking's centred dot product skips building the centred vector; it must give the very
// same float as the two steps, and the mean over pointers the very same mean.
TEST(ClipVectorMath, CenteredDotEqualsTheTwoStepsBitForBit) {
    std::mt19937 random(17);
    std::normal_distribution<float> normal;
    const auto vector = [&](size_t size) {
        ClipVector v(size);
        for (float& x : v) x = normal(random);
        return v;
    };
    for (int round = 0; round < 500; ++round) {
        const size_t size = 1 + random() % 40;
        const ClipVector mean = vector(size);
        ClipVector v = round % 10 == 0 ? mean : vector(random() % 8 == 0 ? size + 1 : size);
        const ClipVector q = random() % 8 == 0 ? vector(size + 2) : vector(size);
        const float twoSteps = ClipVectorMath::dot(q, ClipVectorMath::centered(v, mean));
        const float fused = ClipVectorMath::centeredDot(q, v, mean);
        ASSERT_EQ(std::memcmp(&twoSteps, &fused, sizeof fused), 0) << twoSteps << " vs " << fused;
    }
    // Side by side, in batches with odd vectors (another length, the mean itself) among them.
    for (int round = 0; round < 400; ++round) {
        const size_t size = 1 + random() % (round % 2 ? 30 : 90);
        const ClipVector mean = vector(size);
        const ClipVector q = random() % 10 == 0 ? vector(size + 1) : vector(size);
        std::vector<ClipVector> batch;
        const bool odd = random() % 2;  // else every vector is usual, so whole batches are taken together
        for (int k = int(random() % 60); k > 0; --k) {
            const unsigned kind = odd ? random() % 10 : 2;
            batch.push_back(kind == 0 ? mean : kind == 1 ? vector(size + 1) : vector(size));
        }
        std::vector<const ClipVector*> pointers;
        for (const ClipVector& v : batch) pointers.push_back(&v);
        const std::vector<float> dots = ClipVectorMath::centeredDots(q, pointers, mean);
        ASSERT_EQ(dots.size(), batch.size());
        for (size_t k = 0; k < batch.size(); ++k) {
            const float twoSteps = ClipVectorMath::dot(q, ClipVectorMath::centered(batch[k], mean));
            ASSERT_EQ(std::memcmp(&twoSteps, &dots[k], sizeof twoSteps), 0) << twoSteps << " vs " << dots[k];
        }
    }
    // The mean against the plain element-by-element sum over the vectors in order.
    for (int round = 0; round < 100; ++round) {
        const size_t size = 1 + random() % 40;
        std::vector<ClipVector> values;
        for (int k = 1 + int(random() % 20); k > 0; --k) values.push_back(vector(random() % 6 == 0 ? size + 1 : size));
        ClipVector plain(values.front().size(), 0.0f);
        int added = 0;
        for (const ClipVector& v : values) {
            if (v.size() != plain.size()) continue;
            for (size_t i = 0; i < v.size(); ++i) plain[i] = plain[i] + v[i];
            ++added;
        }
        for (float& x : plain) x = x / float(added);
        std::vector<const ClipVector*> pointers;
        for (const ClipVector& v : values) pointers.push_back(&v);
        const auto mean = ClipVectorMath::meanOf(pointers);
        ASSERT_TRUE(mean);
        ASSERT_EQ(mean->size(), plain.size());
        ASSERT_EQ(std::memcmp(mean->data(), plain.data(), plain.size() * sizeof(float)), 0);
        EXPECT_EQ(ClipVectorMath::mean(values), mean);
    }
}

// Plain form of the ranking: every clip's keyword score and its centred meaning score taken
// one by one from their definitions, then ordered.
QList<ClipItem> plainRank(const QList<ClipItem>& items, const QString& query, const std::optional<ClipVector>& queryVector,
                          const SemanticSearchRanking::VectorStore& store) {
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty()) return items;
    std::optional<ClipVector> mean;
    if (queryVector) {
        std::vector<ClipVector> vectors;
        for (const ClipItem& item : items)
            if (store.contains(item.contentHash)) vectors.push_back(store.value(item.contentHash));
        mean = ClipVectorMath::mean(vectors);
    }
    std::vector<Candidate> candidates;
    for (const ClipItem& item : items) {
        std::optional<QString> text;
        if (item.content.asText()) text = item.content.asText()->plain;
        else if (item.ocrText && !item.ocrText->isEmpty()) text = item.ocrText;
        Candidate c{SemanticSearchRanking::keywordScore(trimmed, text, item.label), std::nullopt, item.lastCopied};
        if (mean && store.contains(item.contentHash))
            c.semantic = double(ClipVectorMath::dot(ClipVectorMath::centered(*queryVector, *mean),
                                                    ClipVectorMath::centered(store.value(item.contentHash), *mean)));
        candidates.push_back(c);
    }
    QList<ClipItem> out;
    for (const int i : SemanticSearchRanking::rankedIndices(candidates, kNow)) out.append(items[i]);
    return out;
}

// Random histories (repeated contents, images with and without recognised text, labels,
// equal dates, vectors missing or of another length) rank as the plain form does.
TEST(SemanticSearchRanking, RankAgreesWithThePlainFormOnRandomHistories) {
    TextSignatureCache signatures;
    std::mt19937 random(29);
    std::normal_distribution<float> normal;
    const QStringList words{"fox", "Quick", "brown", "ab", "abc", "a-b", "ba", "x", "Work", "notes", "é", "日本"};
    const auto phrase = [&](int most) {
        QStringList out;
        for (int k = 1 + int(random() % unsigned(most)); k > 0; --k) out << words[qsizetype(random() % words.size())];
        return out.join(random() % 5 ? QStringLiteral(" ") : QStringLiteral("\n"));
    };
    int meaningHits = 0, keywordHits = 0;
    for (int round = 0; round < 150; ++round) {
        const size_t dimension = 1 + random() % 24;
        const auto vector = [&](size_t size) {
            ClipVector v(size);
            for (float& x : v) x = normal(random);
            return v;
        };
        QList<ClipItem> items;
        SemanticSearchRanking::VectorStore store;
        for (int k = int(random() % 70); k > 0; --k) {
            ClipItem c = textClip(phrase(6), double(random() % 4) * 3600);
            if (random() % 6 == 0) {
                c.content = ClipItem::Content::image(QStringLiteral("x.png"), {1, 1});
                if (random() % 2) c.ocrText = random() % 3 ? phrase(3) : QString();
            }
            if (random() % 5 == 0) c.label = phrase(2);
            if (!items.isEmpty() && random() % 8 == 0) c.contentHash = items[qsizetype(random() % items.size())].contentHash;
            if (random() % 5 && !store.contains(c.contentHash))
                store.insert(c.contentHash, vector(random() % 12 == 0 ? dimension + 1 : dimension));
            items.append(c);
        }
        const QString query = phrase(2);
        const std::optional<ClipVector> queryVector =
            random() % 4 ? std::optional<ClipVector>(vector(random() % 15 == 0 ? dimension + 2 : dimension)) : std::nullopt;
        const QList<ClipItem> expected = plainRank(items, query, queryVector, store);
        ASSERT_EQ(SemanticSearchRanking::rank(items, query, queryVector, store, kNow, signatures), expected) << query.toStdString();
        for (const ClipItem& c : expected) {
            const auto* t = c.content.asText();
            (t && t->plain.contains(query, Qt::CaseInsensitive) ? keywordHits : meaningHits) += 1;
        }
    }
    EXPECT_GT(meaningHits, 100);
    EXPECT_GT(keywordHits, 100);
}


// The keyword score from its definition, every part computed in full: the phrase and the words
// searched in the whole haystack, and the fuzzy score of its first 2048 characters, whatever
// its length.
std::optional<double> fullKeywordScore(const QString& query, const std::optional<QString>& text,
                                       const std::optional<QString>& label, int& fuzzyDecided) {
    QStringList parts;
    if (label) parts << *label;
    if (text) parts << *text;
    const QString haystack = parts.join(QLatin1Char('\n'));
    if (haystack.isEmpty()) return std::nullopt;
    const double length = double(TextUtil::characterCount(query));
    std::optional<double> keyword;
    if (haystack.contains(query, Qt::CaseInsensitive)) {
        keyword = length - 2;
    } else {
        QStringList words;
        QString word;
        for (const char32_t c : query.toStdU32String()) {
            if (TextUtil::isWhitespaceOrNewline(c)) {
                if (!word.isEmpty()) words << word;
                word.clear();
            } else {
                word += QString::fromUcs4(&c, 1);
            }
        }
        if (!word.isEmpty()) words << word;
        if (words.size() >= 2 && std::all_of(words.begin(), words.end(), [&](const QString& w) {
                return haystack.contains(w, Qt::CaseInsensitive);
            }))
            keyword = length - 3;
    }
    std::optional<double> fuzzy = FuzzyScore::score(query, TextUtil::prefixCharacters(haystack, 2048));
    if (fuzzy && !(*fuzzy >= 0.5 * length)) fuzzy.reset();
    if (fuzzy && (!keyword || *fuzzy > *keyword)) ++fuzzyDecided;
    if (keyword && fuzzy) return std::max(*keyword, *fuzzy);
    return keyword ? keyword : fuzzy;
}

// The keyword hits of `items` in result order, every score computed in full.
QList<ClipItem> fullKeywordRank(const QList<ClipItem>& items, const QString& query, int& fuzzyDecided) {
    std::vector<Candidate> candidates;
    for (const ClipItem& item : items) {
        std::optional<QString> text;
        if (item.content.asText()) text = item.content.asText()->plain;
        else if (item.ocrText && !item.ocrText->isEmpty()) text = item.ocrText;
        candidates.push_back({fullKeywordScore(query, text, item.label, fuzzyDecided), std::nullopt, item.lastCopied});
    }
    QList<ClipItem> out;
    for (const int i : SemanticSearchRanking::rankedIndices(candidates, kNow)) out.append(items[i]);
    return out;
}

// A history as people have one: prose of every length (a few words up to several thousand
// characters) with capitals, camel case, paths, line breaks, some labels, image clips with and
// without recognised text.
QList<ClipItem> everydayHistory(unsigned seed) {
    std::mt19937 random(seed);
    const QStringList vocabulary{"the",    "state", "of",     "world", "quick", "brown",   "fox",   "Work",  "notes",
                                 "fooBar", "foo",   "bar",    "state-of-the-art", "src/app/main.cpp", "Quick", "WORLD",
                                 "naïve",  "日本",   "e\u0301", "x",     "ab",    "xab",     "abc",   "worn",  "stolen"};
    const auto prose = [&](int characters) {
        QString out;
        while (out.size() < characters) {
            out += vocabulary[qsizetype(random() % vocabulary.size())];
            out += random() % 9 ? QStringLiteral(" ") : QStringLiteral("\n");
        }
        return out;
    };
    QList<ClipItem> items;
    for (int k = 0; k < 600; ++k) {
        static const int lengths[] = {3, 12, 40, 120, 300, 390, 420, 600, 900, 1500, 2100, 4000};
        ClipItem c = textClip(prose(lengths[random() % std::size(lengths)]) + QString::number(k), double(random() % 48) * 3600);
        if (random() % 10 == 0) {
            c.content = ClipItem::Content::image(QStringLiteral("x.png"), {1, 1});
            if (random() % 2) c.ocrText = prose(int(random() % 500));
        }
        if (random() % 6 == 0) c.label = prose(int(random() % 20));
        items.append(c);
    }
    return items;
}

const char* const kEverydayQueries[] = {"t", "th", "the", "fox", "qf", "fb", "wn", "quick fox", "brown quick",
                                        "state of the", "the state of the wor", "Work\nnotes", "src/app", "naïve", "日本",
                                        "e\u0301", "xyz", "s-o-t-a", "fooBar world", "brwn fx qck",
                                        "the quick brown fox jumps over the lazy dog again"};

// A history as people have one: prose of every length (a few words up to several thousand
// characters) with capitals, camel case, paths, line breaks, some labels, image clips with and
// The ranking, which skips the fuzzy score wherever its bound rules it out, must order such a
// history exactly as scoring every part in full does.
TEST(SemanticSearchRanking, SkippingHopelessFuzzyScoresChangesNoRanking) {
    TextSignatureCache signatures;
    const QList<ClipItem> items = everydayHistory(72);
    const auto& queries = kEverydayQueries;
    int fuzzyDecided = 0, hits = 0;
    for (const char* q : queries) {
        const QString query = QString::fromUtf8(q);
        const QList<ClipItem> expected = fullKeywordRank(items, query, fuzzyDecided);
        hits += int(expected.size());
        const QList<ClipItem> ranked = SemanticSearchRanking::rank(items, query, std::nullopt, {}, kNow, signatures);
        ASSERT_EQ(ranked.size(), expected.size()) << q;
        for (qsizetype i = 0; i < ranked.size(); ++i) ASSERT_EQ(ranked[i].id, expected[i].id) << q << " at " << i;
    }
    // The table reaches both kinds of hit: scores that only the fuzzy part decides, and many others.
    EXPECT_GT(fuzzyDecided, 200);
    EXPECT_GT(hits, 3000);
}

// Handed the store's search hits, the ranking gives what it gives when it looks for the phrase
// itself, with and without a query vector, on histories with labels (a label holding the
// phrase is a hit the store's search does not see), recognised text and line-spanning queries.
TEST(SemanticSearchRanking, HandedTheSearchHitsRanksAsWithout) {
    TextSignatureCache signatures;
    std::mt19937 random(5);
    std::normal_distribution<float> normal;
    int hits = 0, labelOnly = 0;
    for (const unsigned seed : {72u, 73u, 74u}) {
        const QList<ClipItem> items = everydayHistory(seed);
        SemanticSearchRanking::VectorStore store;
        for (const ClipItem& c : items) {
            if (random() % 3 == 0) continue;
            ClipVector v(8);
            for (float& x : v) x = normal(random);
            store.insert(c.contentHash, v);
        }
        for (const char* q : kEverydayQueries) {
            const QString query = QString::fromUtf8(q);
            const std::vector<bool> found = HistorySearch::hitsIn(items, query, signatures);
            ASSERT_EQ(found.size(), size_t(items.size()));
            EXPECT_EQ(HistorySearch::hitItems(items, found), HistorySearch::in(items, query, signatures)) << q;
            for (qsizetype i = 0; i < items.size(); ++i) {
                const bool labelHit = items[i].label && items[i].label->contains(query, Qt::CaseInsensitive);
                hits += found[size_t(i)];
                labelOnly += labelHit && !found[size_t(i)];
            }
            for (const bool withVector : {false, true}) {
                std::optional<ClipVector> vector;
                if (withVector) {
                    vector.emplace(8);
                    for (float& x : *vector) x = normal(random);
                }
                const QList<ClipItem> itself = SemanticSearchRanking::rank(items, query, vector, store, kNow, signatures);
                const QList<ClipItem> handed = SemanticSearchRanking::rank(items, query, vector, store, kNow, signatures, found);
                int fuzzyDecided = 0;
                const QList<ClipItem> expected = withVector ? itself : fullKeywordRank(items, query, fuzzyDecided);
                ASSERT_EQ(handed.size(), expected.size()) << q;
                for (qsizetype i = 0; i < handed.size(); ++i) ASSERT_EQ(handed[i].id, expected[i].id) << q << " at " << i;
                ASSERT_EQ(itself.size(), expected.size()) << q;
                for (qsizetype i = 0; i < itself.size(); ++i) ASSERT_EQ(itself[i].id, expected[i].id) << q << " at " << i;
            }
        }
    }
    EXPECT_GT(hits, 3000);
    EXPECT_GT(labelOnly, 20);
}

}  // namespace
