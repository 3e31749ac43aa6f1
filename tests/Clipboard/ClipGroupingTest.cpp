#include "Clipboard/ClipGrouping.h"
#include "Clipboard/HistorySearchCaches.h"
#include "Clipboard/HistoryGroupTitles.h"
#include "Base/TextUtil.h"
#include "Platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <algorithm>
#include <map>
#include <random>
#include <set>

namespace {

using ClipGrouping::Entry;
using ClipGrouping::Row;

ClipItem clip(const QString& text, std::optional<ClipKind> kind = ClipKind::plainText, bool pinned = false) {
    ClipItem c;
    c.id = QUuid::createUuid();
    c.content = ClipItem::Content::text(text);
    c.kind = kind;
    c.pinned = pinned;
    c.contentHash = QString::number(qHash(text), 16) + text.left(8);
    return c;
}

ClipItem image() {
    ClipItem c;
    c.id = QUuid::createUuid();
    c.content = ClipItem::Content::image(c.id.toString(QUuid::WithoutBraces) + QStringLiteral(".png"), {4, 4});
    c.kind = ClipKind::image;
    return c;
}

// "single N" or "key title (N, M)" per entry, N being positions in `items`.
QStringList describe(const QList<Entry>& entries, const QList<ClipItem>& items) {
    const auto at = [&](const ClipItem& c) { return QString::number(items.indexOf(c)); };
    QStringList out;
    for (const Entry& e : entries) {
        if (const ClipItem* c = e.asSingle()) {
            out << QStringLiteral("single ") + at(*c);
            continue;
        }
        QStringList positions;
        for (const ClipItem& c : e.asGroup()->items) positions << at(c);
        out << e.asGroup()->key + QLatin1Char(' ') + e.asGroup()->title + QStringLiteral(" (") +
                   positions.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    return out;
}

QList<ClipItem> tenClips() {
    return {clip(QStringLiteral("https://www.Example.com/a"), ClipKind::url),
            clip(QStringLiteral("Invoice 42 for ACME")),
            clip(QStringLiteral("alice@Mail.COM"), ClipKind::email),
            image(),
            clip(QStringLiteral("http://example.com/b"), ClipKind::url),
            clip(QStringLiteral("second invoice, payment due")),
            clip(QStringLiteral("bob@mail.com"), ClipKind::email),
            image(),
            clip(QStringLiteral("pinned thing"), ClipKind::plainText, true),
            clip(QStringLiteral("https://other.org/x y"), ClipKind::url)};
}

TEST(ClipGrouping, OrganizesStructuralAndKeywordGroupsInPlace) {
    HistorySearchCaches caches;
    const auto items = tenClips();
    EXPECT_EQ(describe(ClipGrouping::organize(items, {}, caches), items),
              (QStringList{"single 8", "url:example.com example.com (0, 4)", "kw:invoice Invoice (1, 5)",
                           "email:mail.com @mail.com (2, 6)", "image Images (3, 7)", "single 9"}));
    const auto remembered = ClipGrouping::organize(items, {{QStringLiteral("kw:invoice"), QStringLiteral("Bills")}}, caches);
    EXPECT_EQ(describe(remembered, items)[2], QStringLiteral("kw:invoice Bills (1, 5)"));
    EXPECT_TRUE(ClipGrouping::organize({}, {}, caches).isEmpty());
}

TEST(ClipGrouping, PinnedNeverGroupAndLoneBucketsFallBackToWords) {
    HistorySearchCaches caches;
    const QList<ClipItem> items = {
        clip(QStringLiteral("a@x.org"), ClipKind::email, true), clip(QStringLiteral("b@x.org"), ClipKind::email, true),
        image(),
        clip(QStringLiteral("https://lone.example/report"), ClipKind::url),  // its bucket dissolves
        clip(QStringLiteral("quarterly report draft")),
    };
    EXPECT_EQ(describe(ClipGrouping::organize(items, {}, caches), items),
              (QStringList{"single 0", "single 1", "single 2", "kw:report report (3, 4)"}));
}

TEST(ClipGrouping, StructuralKeys) {
    struct Case {
        ClipItem clip;
        std::optional<QString> key;
    };
    const QString longLink = QStringLiteral("https://example.com/") + QString(8192 - 20, QLatin1Char('a'));
    const Case cases[] = {
        {clip(QStringLiteral("  https://WWW.Example.COM/path?q=1 \n"), ClipKind::url), QStringLiteral("url:example.com")},
        {clip(QStringLiteral("ftp://example.com/file"), ClipKind::url), std::nullopt},
        {clip(QStringLiteral("https://example.com/a b"), ClipKind::url), std::nullopt},
        {clip(longLink, ClipKind::url), QStringLiteral("url:example.com")},  // exactly 8192 bytes
        {clip(longLink + QLatin1Char('a'), ClipKind::url), std::nullopt},
        {clip(QStringLiteral("https://"), ClipKind::url), std::nullopt},
        {clip(QStringLiteral("https://example.com"), ClipKind::plainText), std::nullopt},
        {clip(QStringLiteral("Ann <ann@Example.ORG> "), ClipKind::email), QStringLiteral("email:example.org>")},
        {clip(QStringLiteral("no-at-sign"), ClipKind::email), std::nullopt},
        {clip(QStringLiteral("trailing@"), ClipKind::email), std::nullopt},
        {clip(QStringLiteral("x"), std::nullopt), std::nullopt},
        {image(), QStringLiteral("image")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clip.content.asText() ? c.clip.content.asText()->plain.left(60).toStdString() : "image");
        EXPECT_EQ(ClipGrouping::structuralKey(c.clip), c.key);
    }
    // Image content under the link kind has no key.
    ClipItem odd = image();
    odd.kind = ClipKind::url;
    EXPECT_EQ(ClipGrouping::structuralKey(odd), std::nullopt);
}

TEST(ClipGrouping, Tokens) {
    struct Case {
        const char* text;
        QMap<QString, QString> tokens;
    };
    const QString run33 = QString(33, QLatin1Char('x'));
    const QString run32 = QString(32, QLatin1Char('y'));
    const Case cases[] = {
        {"don't", {}},
        {"foo_bar_baz", {{"foo_bar_baz", "foo_bar_baz"}}},
        {"12345", {}},
        {"ab x9z", {{"x9z", "x9z"}}},
        {"The Invoice, then invoice and INVOICE", {{"invoice", "Invoice"}}},
        {"caf\xc3\xa9 na\xc3\xafve \xe6\x9d\xb1\xe4\xba\xac\xe9\x83\xbd", {{"caf\xc3\xa9", "caf\xc3\xa9"}, {"na\xc3\xafve", "na\xc3\xafve"}, {"\xe6\x9d\xb1\xe4\xba\xac\xe9\x83\xbd", "\xe6\x9d\xb1\xe4\xba\xac\xe9\x83\xbd"}}},
        {"\xd0\x9c\xd0\xbe\xd1\x81\xd0\xba\xd0\xb2\xd0\xb0", {{"\xd0\xbc\xd0\xbe\xd1\x81\xd0\xba\xd0\xb2\xd0\xb0", "\xd0\x9c\xd0\xbe\xd1\x81\xd0\xba\xd0\xb2\xd0\xb0"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ClipGrouping::tokens(QString::fromUtf8(c.text), 1200), c.tokens);
    }
    EXPECT_TRUE(ClipGrouping::tokens(run33, 1200).isEmpty());
    EXPECT_EQ(ClipGrouping::tokens(run32, 1200).size(), 1);
    // Only the first `cap` characters are read: a run cut by the cap is shorter.
    EXPECT_EQ(ClipGrouping::tokens(QStringLiteral("alpha bravo"), 8).keys(), QStringList{"alpha"});
    EXPECT_EQ(ClipGrouping::tokens(QStringLiteral("alpha bravo"), 9).keys(), (QStringList{"alpha", "bra"}));
    // A decomposed accent is one character of the run; CR LF is one character of the cap.
    EXPECT_EQ(ClipGrouping::tokens(QStringLiteral("cafe\u0301"), 4).keys(), QStringList{"cafe\u0301"});
    EXPECT_EQ(ClipGrouping::tokens(QStringLiteral("ab\r\nxyz"), 6).keys(), QStringList{"xyz"});
}

TEST(ClipGrouping, GreedyClusteringChoosesLargestThenLongestThenFirstInOrder) {
    HistorySearchCaches caches;
    // Three clips share "invoice"; two of them also "payment": invoice takes all three first.
    QList<ClipItem> items = {clip(QStringLiteral("invoice payment")), clip(QStringLiteral("invoice")),
                             clip(QStringLiteral("payment invoice"))};
    EXPECT_EQ(describe(ClipGrouping::organize(items, {}, caches), items), QStringList{"kw:invoice invoice (0, 1, 2)"});

    // Two words of two clips each: the longer wins; with equal lengths, the first in order.
    items = {clip(QStringLiteral("zebra lion")), clip(QStringLiteral("zebra lion"))};
    EXPECT_EQ(describe(ClipGrouping::organize(items, {}, caches), items), QStringList{"kw:zebra zebra (0, 1)"});
    items = {clip(QStringLiteral("lemon apple")), clip(QStringLiteral("lemon apple"))};
    EXPECT_EQ(describe(ClipGrouping::organize(items, {}, caches), items), QStringList{"kw:apple apple (0, 1)"});

    // After a large group, two words with two free clips each: the longer wins, though the
    // shorter one held more clips before.
    items = {clip(QStringLiteral("hub short"))};
    for (int i = 1; i < 24; ++i) items.append(clip(QStringLiteral("hub")));
    items << clip(QStringLiteral("short")) << clip(QStringLiteral("short lengthier")) << clip(QStringLiteral("lengthier"));
    const auto entries = describe(ClipGrouping::organize(items, {}, caches), items);
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries.mid(1), (QStringList{"single 24", "kw:lengthier lengthier (25, 26)"}));
}

TEST(ClipGrouping, TitleIsTheMostFrequentWrittenFormCountingEveryHolder) {
    HistorySearchCaches caches;
    // "projects" takes clips 0 to 3 first; "invoice" groups 4 and 5, but its title also
    // counts the two "Invoice" of clips 0 and 1: two each, and "Invoice" comes first.
    QList<ClipItem> items = {clip(QStringLiteral("Invoice projects alpha")), clip(QStringLiteral("projects Invoice beta")),
                             clip(QStringLiteral("projects gamma")), clip(QStringLiteral("projects delta")),
                             clip(QStringLiteral("invoice")), clip(QStringLiteral("invoice"))};
    EXPECT_EQ(describe(ClipGrouping::organize(items, {}, caches), items),
              (QStringList{"kw:projects projects (0, 1, 2, 3)", "kw:invoice Invoice (4, 5)"}));
}

TEST(ClipGrouping, GroupSitsAtItsEarliestClip) {
    HistorySearchCaches caches;
    const QList<ClipItem> items = {clip(QStringLiteral("lonely")), clip(QStringLiteral("walrus one")),
                                   clip(QStringLiteral("solo")), clip(QStringLiteral("walrus two"))};
    EXPECT_EQ(describe(ClipGrouping::organize(items, {}, caches), items),
              (QStringList{"single 0", "kw:walrus walrus (1, 3)", "single 2"}));
}

TEST(ClipGrouping, RowsIdsItemsAndTitles) {
    HistorySearchCaches caches;
    const auto items = tenClips();
    const auto entries = ClipGrouping::organize(items, {}, caches);
    const QString upper = ClipGrouping::idText(items[8].id);
    EXPECT_EQ(upper, items[8].id.toString(QUuid::WithoutBraces).toUpper());

    const auto closed = ClipGrouping::rows(entries, {QStringLiteral("image"), QStringLiteral("url:gone.example")}, false);
    QStringList ids;
    for (const Row& r : closed) ids << r.id();
    EXPECT_EQ(ids, (QStringList{"clip:" + upper, "group:url:example.com", "group:kw:invoice", "group:email:mail.com",
                                "group:image", "member:" + ClipGrouping::idText(items[3].id),
                                "member:" + ClipGrouping::idText(items[7].id),
                                "clip:" + ClipGrouping::idText(items[9].id)}));
    EXPECT_FALSE(closed[1].expanded);
    EXPECT_TRUE(closed[4].expanded);
    EXPECT_EQ(closed[1].item(), items[0]);  // a header stands for its first clip
    EXPECT_EQ(closed[5].item(), items[3]);
    EXPECT_EQ(closed[5].groupKey, QStringLiteral("image"));
    EXPECT_EQ(closed[7].item(), items[9]);

    const auto forced = ClipGrouping::rows(entries, {}, true);
    EXPECT_EQ(forced.size(), 2 + 4 + 8);
    for (const Row& r : forced)
        if (r.kind == Row::Kind::header) EXPECT_TRUE(r.expanded);

    EXPECT_EQ(ClipGrouping::titles(entries),
              (ClipGrouping::Titles{{"url:example.com", "example.com"}, {"kw:invoice", "Invoice"},
                                    {"email:mail.com", "@mail.com"}, {"image", "Images"}}));
}

// ---- the grouping as plainly stated, to check the fast form against

bool codePointBefore(const QString& a, const QString& b) { return a.toUcs4() < b.toUcs4(); }

// Each clip's tokens in order of first occurrence: (lower case, as first written). The texts
// of the random lists are runs joined by separators, so each run is tokenised alone.
using TokenList = std::vector<std::pair<QString, QString>>;

QList<Entry> plainOrganize(const QList<ClipItem>& items, const std::vector<TokenList>& tokensOf,
                           const ClipGrouping::Titles& titles) {
    QList<Entry> pinned;
    std::vector<qsizetype> remainder;
    std::vector<QString> bucketOrder;
    std::map<QString, std::vector<qsizetype>> buckets;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items[i].pinned) {
            pinned.append(Entry::single(items[i]));
        } else if (const auto key = ClipGrouping::structuralKey(items[i])) {
            if (!buckets.count(*key)) bucketOrder.push_back(*key);
            buckets[*key].push_back(i);
        } else {
            remainder.push_back(i);
        }
    }
    std::vector<std::pair<qsizetype, Entry>> placed;
    for (const QString& key : bucketOrder) {
        const auto& bucket = buckets[key];
        if (bucket.size() < 2) {
            remainder.push_back(bucket.front());
            continue;
        }
        ClipGroup g{key, titles.value(key), {}};
        if (!titles.contains(key))
            g.title = key == "image" ? QStringLiteral("Images") : key.startsWith("url:") ? key.mid(4) : "@" + key.mid(6);
        for (const qsizetype i : bucket) g.items.append(items[i]);
        placed.emplace_back(bucket.front(), Entry::group(g));
    }
    std::sort(remainder.begin(), remainder.end());

    // Keyword clusters: every step recomputes every token's free clips.
    std::vector<QString> firstSeen;
    std::map<QString, std::set<qsizetype>> clipsOf;
    std::map<QString, std::map<QString, int>> casings;
    for (const qsizetype i : remainder) {
        if (!items[i].content.isText()) continue;
        for (const auto& [lower, written] : tokensOf[size_t(i)]) {
            if (!clipsOf.count(lower)) firstSeen.push_back(lower);
            clipsOf[lower].insert(i);
            casings[lower][written] += 1;
        }
    }
    std::set<qsizetype> assigned;
    for (;;) {
        const QString* best = nullptr;
        std::vector<qsizetype> bestFree;
        for (const QString& token : firstSeen) {
            std::vector<qsizetype> free;
            for (const qsizetype i : clipsOf[token])
                if (!assigned.count(i)) free.push_back(i);
            if (free.size() < 2) continue;
            bool better = !best || free.size() > bestFree.size();
            if (best && free.size() == bestFree.size()) {
                const qsizetype a = TextUtil::characterCount(token), b = TextUtil::characterCount(*best);
                const QString na = token.normalized(QString::NormalizationForm_C);
                const QString nb = best->normalized(QString::NormalizationForm_C);
                better = a > b || (a == b && codePointBefore(na, nb));
            }
            if (better) {
                best = &token;
                bestFree = free;
            }
        }
        if (!best) break;
        ClipGroup g{"kw:" + *best, {}, {}};
        QString modal;
        int most = -1;
        for (const auto& [form, count] : casings[*best])
            if (count > most || (count == most && codePointBefore(form, modal))) modal = form, most = count;
        g.title = titles.value(g.key, modal);
        for (const qsizetype i : bestFree) {
            g.items.append(items[i]);
            assigned.insert(i);
        }
        placed.emplace_back(bestFree.front(), Entry::group(g));
    }
    for (const qsizetype i : remainder)
        if (!assigned.count(i)) placed.emplace_back(i, Entry::single(items[i]));
    std::sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<Entry> out = pinned;
    for (const auto& p : placed) out.append(p.second);
    return out;
}

// Random lists with many ties (words of equal length and count, one word in several cases,
// canonically equal spellings, letters beyond the BMP and above the surrogates), links and
// addresses that group, pinned clips, images, clips without a content hash, and content
// hashes reused for other texts.
TEST(ClipGrouping, AgreesWithThePlainClusteringOnRandomLists) {
    HistorySearchCaches caches;
    ClipGroupingScratch::Arrays kept;  // one picker's arrays, over lists long and short
    const QStringList runs = {
        "alpha", "bravo", "delta", "gamma", "omega", "sigma", "zeta", "beta", "iota", "invoice", "payment",
        QString::fromUtf8("caf\xc3\xa9"), "cafe\u0301", QString::fromUtf8("\xc3\x85ngstr\xc3\xb6m"),
        QString::fromUtf8("A\xcc\x8angstr\xc3\xb6m"), QString::fromUtf8("na\xc3\xafve"),
        QString::fromUtf8("\xe6\x9d\xb1\xe4\xba\xac\xe9\x83\xbd"), QString::fromUtf8("\xe6\x9d\xb1\xe4\xba\xac"),
        QString::fromUtf8("\xd0\xbc\xd0\xbe\xd1\x81\xd0\xba\xd0\xb2\xd0\xb0"), QString::fromUtf8("\xf0\x9d\x92\x9c" "bcd"),
        QString::fromUtf8("\xef\xac\x81xed"), "foo_bar", "x9z", "12345", "the", "ab"};
    const QStringList separators = {" ", ", ", ". ", "\n", " - "};
    QRandomGenerator random(20261216);
    const auto pick = [&](int n) { return int(random.bounded(n)); };
    const auto cased = [&](const QString& run) {
        switch (pick(4)) {
        case 0: return run.toUpper();
        case 1: return run.left(1).toUpper() + run.mid(1);
        default: return run;
        }
    };
    const ClipGrouping::Titles titles = {{"kw:alpha", "Remembered"}, {"url:a.example", "Site A"}};
    for (int round = 0; round < 400; ++round) {
        const int size = 1 + pick(round % 10 == 0 ? 250 : 14);  // long lists hold words of many clips
        const int vocabulary = 4 + pick(runs.size() - 3);  // small vocabularies tie often
        QList<ClipItem> items;
        std::vector<TokenList> tokensOf;
        for (int i = 0; i < size; ++i) {
            const int what = pick(20);
            TokenList tokens;
            if (what == 0) {
                items.append(image());
            } else if (what == 1) {
                const char* hosts[] = {"https://a.example/x", "http://WWW.A.example/y", "https://b.example/z"};
                items.append(clip(QString::fromLatin1(hosts[pick(3)]), ClipKind::url));
            } else if (what == 2) {
                items.append(clip(pick(2) ? "ann@x.org" : "bob@X.ORG", ClipKind::email));
            } else {
                QString text;
                const int words = 1 + pick(6);
                for (int w = 0; w < words; ++w) {
                    const QString run = cased(runs[pick(vocabulary)]);
                    if (w > 0) text += separators[pick(separators.size())];
                    text += run;
                    const auto found = ClipGrouping::tokens(run, 1200);
                    if (found.isEmpty()) continue;
                    const bool repeat = std::any_of(tokens.begin(), tokens.end(),
                                                    [&](const auto& t) { return t.first == found.firstKey(); });
                    if (!repeat) tokens.emplace_back(found.firstKey(), found.first());
                }
                items.append(clip(text, ClipKind::plainText, pick(10) == 0));
                if (pick(8) == 0) items.back().contentHash.clear();
                else if (pick(8) == 0) items.back().contentHash = QStringLiteral("reused");
                std::map<QString, QString> expected(tokens.begin(), tokens.end());
                ASSERT_EQ(ClipGrouping::tokens(text, 1200).toStdMap(), expected) << text.toStdString();
            }
            if (what == 1 || what == 2) {  // grouped by their kind, or clustered by their one word
                const auto found = ClipGrouping::tokens(items.back().content.asText()->plain, 1200);
                ASSERT_EQ(found.size(), 1);
                tokens.emplace_back(found.firstKey(), found.first());
            }
            tokensOf.push_back(tokens);
        }
        const auto plain = plainOrganize(items, tokensOf, round % 3 ? ClipGrouping::Titles{} : titles);
        for (int pass = 0; pass < 2; ++pass) {  // the second with the words cached
            const auto fast = ClipGrouping::organize(items, round % 3 ? ClipGrouping::Titles{} : titles, caches);
            ASSERT_EQ(describe(fast, items).join("\n").toStdString(), describe(plain, items).join("\n").toStdString())
                << "round " << round;
            ASSERT_EQ(fast, plain) << "round " << round;
            const auto reused = ClipGrouping::organize(items, round % 3 ? ClipGrouping::Titles{} : titles, caches, kept);
            ASSERT_EQ(describe(reused, items).join("\n").toStdString(), describe(plain, items).join("\n").toStdString())
                << "round " << round << ", arrays kept from the last";
            ASSERT_EQ(reused, plain) << "round " << round;
        }
        if (round == 200) {
            // Past this many cached clips the cache starts afresh; results stay the same.
            QList<ClipItem> many;
            for (int i = 0; i < 25001; ++i) many.append(clip(QStringLiteral("entry%1 common").arg(i)));
            const auto entries = ClipGrouping::organize(many, {}, caches);
            ASSERT_EQ(entries.size(), 1);
            EXPECT_EQ(entries.front().asGroup()->key, QStringLiteral("kw:common"));
            EXPECT_EQ(entries.front().asGroup()->items.size(), 25001);
        }
    }
}

// A history of 30 clips that moves on over 400 copies, most words in one copy only: after
// each pass the word cache keeps a record for exactly the history's clips and no more than
// twice the words and written forms they use, though it rebuilds itself on the way; the groups
// stay those of the plain clustering; and clearing the history empties the cache.
TEST(ClipGrouping, WordCacheKeepsToTheHistoryAsItMovesOn) {
    HistorySearchCaches caches;
    const QStringList shared = {"invoice", "Invoice", "INVOICE", "harbour", QString::fromUtf8("caf\xc3\xa9"),
                                "cafe\u0301", QString::fromUtf8("\xc3\x85ngstr\xc3\xb6m"), "McDonald", "payment"};
    QRandomGenerator random(82);
    ClipGrouping::warmCache({}, caches);
    QList<ClipItem> history = {clip(QStringLiteral("pinned invoice payment"), ClipKind::plainText, true)};
    std::vector<TokenList> tokensOf = {{}};
    int rebuilds = 0;
    qsizetype lastWords = 0;
    for (int copy = 0; copy < 400; ++copy) {
        QStringList runs;
        for (int w = 0; w < 6; ++w) runs << QStringLiteral("u%1x%2q").arg(copy).arg(w);
        for (int w = 0; w < 2; ++w) runs << shared[int(random.bounded(shared.size()))];
        std::shuffle(runs.begin(), runs.end(), std::mt19937(copy));
        TokenList tokens;
        for (const QString& run : runs) {
            const auto found = ClipGrouping::tokens(run, 1200);
            const bool repeat =
                std::any_of(tokens.begin(), tokens.end(), [&](const auto& t) { return t.first == found.firstKey(); });
            if (!repeat) tokens.emplace_back(found.firstKey(), found.first());
        }
        history.insert(1, clip(runs.join(QLatin1Char(' '))));
        tokensOf.insert(tokensOf.begin() + 1, tokens);
        if (history.size() > 31) {
            history.removeLast();
            tokensOf.pop_back();
        }
        ClipGrouping::warmCache(history, caches);
        ASSERT_EQ(ClipGrouping::cachedClips(caches), history.size() - 1) << "copy " << copy;
        std::set<QString> texts;  // what the history's clips use, at most: lower-case and written forms
        for (const TokenList& list : tokensOf)
            for (const auto& [lower, written] : list) texts.insert(lower), texts.insert(written);
        const qsizetype words = ClipGrouping::cachedWords(caches);
        ASSERT_LE(words, qsizetype(2 * texts.size())) << "copy " << copy;
        if (words < lastWords) ++rebuilds;
        lastWords = words;
        if (copy % 20 == 19) {
            const auto plain = plainOrganize(history, tokensOf, {});
            ASSERT_EQ(describe(ClipGrouping::organize(history, {}, caches), history).join("\n").toStdString(),
                      describe(plain, history).join("\n").toStdString())
                << "copy " << copy;
        }
    }
    EXPECT_GT(rebuilds, 3);
    // A clip pinned now leaves the cache too, as a clip dropped does.
    history[1].pinned = true;
    ClipGrouping::warmCache(history, caches);
    EXPECT_EQ(ClipGrouping::cachedClips(caches), history.size() - 2);
    ClipGrouping::warmCache({}, caches);
    EXPECT_EQ(ClipGrouping::cachedClips(caches), 0);
    EXPECT_EQ(ClipGrouping::cachedWords(caches), 0);
}

// Arrays kept from one grouping and worked in by the next, as the picker's keystrokes do: a
// long list with many words (some of clips without a content hash, which are read apart) and
// then short ones give, each time, what fresh arrays give; nothing of the long list shows.
TEST(ClipGrouping, ArraysKeptFromALongListGiveWhatFreshOnesGive) {
    HistorySearchCaches caches;
    QList<ClipItem> longList;
    for (int i = 0; i < 60; ++i) {
        longList.append(clip(QStringLiteral("Word%1 shared%2 Invoice%3 common EXTRA%4").arg(i).arg(i % 7).arg(i % 3).arg(i % 5)));
        if (i % 4 == 0) longList.back().contentHash.clear();
    }
    QList<ClipItem> shortList = {clip(QStringLiteral("invoice2 payment")), clip(QStringLiteral("Payment due")),
                                 clip(QStringLiteral("lonely words here"))};
    shortList[1].contentHash.clear();
    QList<ClipItem> wordless = {clip(QStringLiteral("a b")), image(), clip(QStringLiteral("zz"))};
    QList<ClipItem> oneWord = {clip(QStringLiteral("shared3")), clip(QStringLiteral("SHARED3 too"))};
    const std::vector<QList<ClipItem>*> lists = {&longList, &shortList, &wordless, &oneWord, &longList, &oneWord};
    for (const QList<ClipItem>* list : lists) ClipGrouping::organize(*list, {}, caches);  // every word known
    ClipGroupingScratch::Arrays kept;
    qint64 afterTheLongList = 0;
    for (const QList<ClipItem>* list : lists) {
        const QList<Entry> fresh = ClipGrouping::organize(*list, {}, caches);
        const QList<Entry> reused = ClipGrouping::organize(*list, {}, caches, kept);
        EXPECT_EQ(describe(reused, *list), describe(fresh, *list));
        EXPECT_EQ(reused, fresh);
        if (list == &longList && afterTheLongList == 0) afterTheLongList = kept.bytes();
    }
    // Each grouping starts its arrays over: they do not grow with every keystroke.
    EXPECT_EQ(kept.bytes(), afterTheLongList);
    EXPECT_EQ(describe(ClipGrouping::organize(shortList, {}, caches, kept), shortList),
              (QStringList{"kw:payment Payment (0, 1)", "single 2"}));
    EXPECT_EQ(describe(ClipGrouping::organize(oneWord, {}, caches, kept), oneWord), QStringList{"kw:shared3 SHARED3 (0, 1)"});
}

// Groupings at once each get their own arrays; the larger of those given back is kept.
TEST(ClipGroupingScratch, TwoGroupingsAtOnceNeverShareArrays) {
    ClipGroupingScratch scratch;
    EXPECT_EQ(scratch.bytes(), 0);
    auto first = scratch.take();
    auto second = scratch.take();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.get(), second.get());
    first->clipWords.resize(10);
    second->clipWords.resize(1000);
    const ClipGroupingScratch::Arrays* larger = second.get();
    scratch.give(std::move(second));
    scratch.give(std::move(first));
    EXPECT_EQ(scratch.bytes(), larger->bytes());
    auto again = scratch.take();
    EXPECT_EQ(again.get(), larger);
    EXPECT_EQ(scratch.bytes(), 0);  // out again: the next one at once gets fresh arrays
    EXPECT_NE(scratch.take().get(), larger);
}

class GroupTitles : public ::testing::Test {
protected:
    UserDefaults defaults;
    int writes = 0;
    void SetUp() override {
        QObject::connect(&defaults, &UserDefaults::valueChanged, [this](const QString& key) {
            if (key == QLatin1String("historyGroupTitles")) ++writes;
        });
    }
};

TEST_F(GroupTitles, FirstTitleWinsAndOrganizeKeepsIt) {
    HistorySearchCaches caches;
    HistoryGroupTitles::remember({{QStringLiteral("kw:invoice"), QStringLiteral("Invoice")}}, defaults);
    HistoryGroupTitles::remember({{QStringLiteral("kw:invoice"), QStringLiteral("INVOICE")}}, defaults);
    EXPECT_EQ(writes, 1);  // the second call changed nothing and wrote nothing
    const auto titles = HistoryGroupTitles::stored(defaults);
    EXPECT_EQ(titles.value(QStringLiteral("kw:invoice")), QStringLiteral("Invoice"));
    const QList<ClipItem> items = {clip(QStringLiteral("INVOICE due")), clip(QStringLiteral("INVOICE paid"))};
    EXPECT_EQ(ClipGrouping::organize(items, titles, caches).front().asGroup()->title, QStringLiteral("Invoice"));
}

TEST_F(GroupTitles, CutBackTo400SparingTheGroupsOnScreen) {
    QVariantMap stored;
    for (int i = 0; i < 400; ++i) stored.insert(QStringLiteral("kw:w%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("t"));
    defaults.set(QStringLiteral("historyGroupTitles"), stored);
    writes = 0;
    // On screen: the key first in order, and one new key.
    HistoryGroupTitles::remember({{QStringLiteral("kw:w000"), QStringLiteral("t")}, {QStringLiteral("image"), QStringLiteral("Images")}},
                                 defaults);
    const auto after = HistoryGroupTitles::stored(defaults);
    EXPECT_EQ(after.size(), 400);
    EXPECT_TRUE(after.contains(QStringLiteral("image")));
    EXPECT_TRUE(after.contains(QStringLiteral("kw:w000")));
    EXPECT_FALSE(after.contains(QStringLiteral("kw:w001")));  // first in order among those not shown
    EXPECT_EQ(writes, 1);
    HistoryGroupTitles::remember({}, defaults);
    EXPECT_EQ(writes, 1);
}

TEST_F(GroupTitles, StoredValueOfAnotherTypeReadsEmptyAndIsReplaced) {
    defaults.set(QStringLiteral("historyGroupTitles"), QStringLiteral("oops"));
    EXPECT_TRUE(HistoryGroupTitles::stored(defaults).isEmpty());
    defaults.set(QStringLiteral("historyGroupTitles"), QVariantMap{{"kw:a", 5}});
    EXPECT_TRUE(HistoryGroupTitles::stored(defaults).isEmpty());
    HistoryGroupTitles::remember({{QStringLiteral("image"), QStringLiteral("Images")}}, defaults);
    EXPECT_EQ(defaults.dictionary(QStringLiteral("historyGroupTitles")), (QVariantMap{{"image", "Images"}}));
}


// Reading a history's words ahead skips pinned clips, reads nothing twice, drops the clips gone,
// and reads only the newest half of what the cache holds when the history is larger, dropping
// nothing then; grouping gives the same whatever was read ahead.
TEST(ClipGrouping, WarmingTheWordCacheAhead) {
    HistorySearchCaches caches;
    QList<ClipItem> items;
    for (int i = 0; i < 40; ++i) items.append(clip(QStringLiteral("invoice %1 payment harbour").arg(i)));
    items.prepend(clip(QStringLiteral("pinned invoice"), ClipKind::plainText, true));
    const QList<Entry> cold = ClipGrouping::organize(items, {}, caches);
    EXPECT_EQ(ClipGrouping::warmCache(items, caches), 0);  // grouping read them all already
    const ClipItem gone = items.takeLast();
    ClipItem fresh = clip(QStringLiteral("invoice fresh harbour"));
    items.append(fresh);
    EXPECT_EQ(ClipGrouping::warmCache(items, caches), 1);
    items.append(gone);
    EXPECT_EQ(ClipGrouping::warmCache(items, caches), 1);  // dropped before, so read again
    // The pinned clip, then one group of all the others, read ahead or not.
    ASSERT_EQ(cold.size(), 2);
    const QList<Entry> warm = ClipGrouping::organize(items, {}, caches);
    ASSERT_EQ(warm.size(), 2);
    ASSERT_TRUE(warm[1].asGroup());
    EXPECT_EQ(warm[1].asGroup()->key, cold[1].asGroup()->key);
    EXPECT_EQ(warm[1].asGroup()->items.size(), 41);

    QList<ClipItem> huge;
    for (int i = 0; i < 13000; ++i) huge.append(clip(QStringLiteral("w%1").arg(i)));
    EXPECT_EQ(ClipGrouping::warmCache(huge, caches), 12500);
    EXPECT_EQ(ClipGrouping::warmCache(huge, caches), 0);
}

}  // namespace
