#include "Clipboard/HistoryFileWriter.h"

#include "Clipboard/HistoryFileReader.h"

#include "Base/JsonUtil.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

ClipItem clip(int n) {
    ClipItem c;
    c.id = QUuid::createUuid();
    c.content = ClipItem::Content::text(QStringLiteral("clip %1").arg(n));
    c.firstCopied = c.lastCopied = JsonUtil::fromReferenceSeconds(700000000.0 + n);
    c.contentHash = QStringLiteral("h%1").arg(n);
    c.kind = ClipKind::plainText;
    return c;
}

QByteArray joined(const QList<QByteArrayView>& pieces) {
    QByteArray out;
    for (const QByteArrayView p : pieces) out += p;
    return out;
}

}  // namespace

// Only clips that differ from what was last encoded for their id are encoded again; the
// bytes always equal the whole list's encoding.
TEST(HistoryFileWriter, EncodesOnlyChangedClipsAndGivesTheWholeListsBytes) {
    HistoryFileWriter writer;
    EXPECT_EQ(joined(writer.encode({})), QByteArray("[]"));
    QList<ClipItem> items;
    for (int i = 0; i < 5; ++i) items.append(clip(i));
    EXPECT_EQ(joined(writer.encode(items)), ClipItem::encodeList(items));
    EXPECT_EQ(writer.lastEncoded(), 5);

    struct Case {
        const char* name;
        std::function<void(QList<ClipItem>&)> change;
        qsizetype encoded;
    };
    const QList<Case> cases = {
        {"nothing changed", [](QList<ClipItem>&) {}, 0},
        {"one text", [](QList<ClipItem>& l) { l[2].content = ClipItem::Content::text(QStringLiteral("new")); }, 1},
        {"one pin and one label", [](QList<ClipItem>& l) { l[0].pinned = true; l[4].label = QStringLiteral("x"); }, 2},
        {"a reorder", [](QList<ClipItem>& l) { l.move(4, 0); }, 0},
        {"a removal", [](QList<ClipItem>& l) { l.removeAt(1); }, 0},
        {"a new clip", [](QList<ClipItem>& l) { l.prepend(clip(9)); }, 1},
        {"a clip replaced under the same id",
         [](QList<ClipItem>& l) {
             const QUuid id = l[1].id;
             l[1] = clip(10);
             l[1].id = id;
         },
         1},
        {"recognised text set empty", [](QList<ClipItem>& l) { l[3].ocrText = QString(); }, 1},
        // Never written by the store, but a hand-edited file can hold it: each keeps its own record.
        {"two clips with one id",
         [](QList<ClipItem>& l) {
             l.append(l[0]);
             l.last().label = QStringLiteral("the other one");
         },
         1},
        {"the repeated id dropped again", [](QList<ClipItem>& l) { l.removeLast(); }, 0},
        {"everything", [](QList<ClipItem>& l) { l.clear(); }, 0},
    };
    for (const Case& c : cases) {
        c.change(items);
        EXPECT_EQ(joined(writer.encode(items)), ClipItem::encodeList(items)) << c.name;
        EXPECT_EQ(writer.lastEncoded(), c.encoded) << c.name;
        QSet<QUuid> ids;
        for (const ClipItem& clip : items) ids.insert(clip.id);
        EXPECT_EQ(writer.keptRecords(), ids.size()) << c.name << ": a record per clip in the list, no more";
    }
}

// Records adopted from a file read are used as they are until their clip changes, also when
// the clip changed between the read and the first write (a kind filled in at start).
TEST(HistoryFileWriter, AdoptedRecordsStandInForEncoding) {
    QList<ClipItem> items{clip(1), clip(2), clip(3)};
    items[2].kind.reset();
    const QByteArray file = ClipItem::encodeList(items);
    const auto read = HistoryFileReader::read(file);
    ASSERT_TRUE(read);
    HistoryFileWriter writer;
    writer.adopt(read->items, file, read->records);
    EXPECT_EQ(writer.keptRecords(), 3);
    items[2].kind = ClipKind::plainText;
    EXPECT_EQ(joined(writer.encode(items)), ClipItem::encodeList(items));
    EXPECT_EQ(writer.lastEncoded(), 1);
    items[1].shortcut = QStringLiteral("s");
    EXPECT_EQ(joined(writer.encode(items)), ClipItem::encodeList(items));
    EXPECT_EQ(writer.lastEncoded(), 1);
}
