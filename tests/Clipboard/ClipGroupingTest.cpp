#include "Clipboard/ClipGrouping.h"
#include "Clipboard/HistoryGroupTitles.h"
#include "Platform/UserDefaults.h"

#include <gtest/gtest.h>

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
    const auto items = tenClips();
    EXPECT_EQ(describe(ClipGrouping::organize(items, {}), items),
              (QStringList{"single 8", "url:example.com example.com (0, 4)", "kw:invoice Invoice (1, 5)",
                           "email:mail.com @mail.com (2, 6)", "image Images (3, 7)", "single 9"}));
    const auto remembered = ClipGrouping::organize(items, {{QStringLiteral("kw:invoice"), QStringLiteral("Bills")}});
    EXPECT_EQ(describe(remembered, items)[2], QStringLiteral("kw:invoice Bills (1, 5)"));
    EXPECT_TRUE(ClipGrouping::organize({}, {}).isEmpty());
}

TEST(ClipGrouping, PinnedNeverGroupAndLoneBucketsFallBackToWords) {
    const QList<ClipItem> items = {
        clip(QStringLiteral("a@x.org"), ClipKind::email, true), clip(QStringLiteral("b@x.org"), ClipKind::email, true),
        image(),
        clip(QStringLiteral("https://lone.example/report"), ClipKind::url),  // its bucket dissolves
        clip(QStringLiteral("quarterly report draft")),
    };
    EXPECT_EQ(describe(ClipGrouping::organize(items, {}), items),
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
    // Three clips share "invoice"; two of them also "payment": invoice takes all three first.
    QList<ClipItem> items = {clip(QStringLiteral("invoice payment")), clip(QStringLiteral("invoice")),
                             clip(QStringLiteral("payment invoice"))};
    EXPECT_EQ(describe(ClipGrouping::organize(items, {}), items), QStringList{"kw:invoice invoice (0, 1, 2)"});

    // Two words of two clips each: the longer wins; with equal lengths, the first in order.
    items = {clip(QStringLiteral("zebra lion")), clip(QStringLiteral("zebra lion"))};
    EXPECT_EQ(describe(ClipGrouping::organize(items, {}), items), QStringList{"kw:zebra zebra (0, 1)"});
    items = {clip(QStringLiteral("lemon apple")), clip(QStringLiteral("lemon apple"))};
    EXPECT_EQ(describe(ClipGrouping::organize(items, {}), items), QStringList{"kw:apple apple (0, 1)"});
}

TEST(ClipGrouping, TitleIsTheMostFrequentWrittenFormCountingEveryHolder) {
    // "projects" takes clips 0 to 3 first; "invoice" groups 4 and 5, but its title also
    // counts the two "Invoice" of clips 0 and 1: two each, and "Invoice" comes first.
    QList<ClipItem> items = {clip(QStringLiteral("Invoice projects alpha")), clip(QStringLiteral("projects Invoice beta")),
                             clip(QStringLiteral("projects gamma")), clip(QStringLiteral("projects delta")),
                             clip(QStringLiteral("invoice")), clip(QStringLiteral("invoice"))};
    EXPECT_EQ(describe(ClipGrouping::organize(items, {}), items),
              (QStringList{"kw:projects projects (0, 1, 2, 3)", "kw:invoice Invoice (4, 5)"}));
}

TEST(ClipGrouping, GroupSitsAtItsEarliestClip) {
    const QList<ClipItem> items = {clip(QStringLiteral("lonely")), clip(QStringLiteral("walrus one")),
                                   clip(QStringLiteral("solo")), clip(QStringLiteral("walrus two"))};
    EXPECT_EQ(describe(ClipGrouping::organize(items, {}), items),
              (QStringList{"single 0", "kw:walrus walrus (1, 3)", "single 2"}));
}

TEST(ClipGrouping, RowsIdsItemsAndTitles) {
    const auto items = tenClips();
    const auto entries = ClipGrouping::organize(items, {});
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
    HistoryGroupTitles::remember({{QStringLiteral("kw:invoice"), QStringLiteral("Invoice")}}, defaults);
    HistoryGroupTitles::remember({{QStringLiteral("kw:invoice"), QStringLiteral("INVOICE")}}, defaults);
    EXPECT_EQ(writes, 1);  // the second call changed nothing and wrote nothing
    const auto titles = HistoryGroupTitles::stored(defaults);
    EXPECT_EQ(titles.value(QStringLiteral("kw:invoice")), QStringLiteral("Invoice"));
    const QList<ClipItem> items = {clip(QStringLiteral("INVOICE due")), clip(QStringLiteral("INVOICE paid"))};
    EXPECT_EQ(ClipGrouping::organize(items, titles).front().asGroup()->title, QStringLiteral("Invoice"));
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

}  // namespace
