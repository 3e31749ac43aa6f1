#include "Clipboard/BinaryPropertyList.h"

#include <gtest/gtest.h>

using BinaryPropertyList::StringDataMap;

namespace {
QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values) out.append(char(v));
    return out;
}

// Trailer: 6 unused bytes, offset size, ref size, object count, top object, table offset.
QByteArray trailer(int offsetSize, int refSize, int objects, int tableOffset) {
    return QByteArray(6, '\0') + bytes({offsetSize, refSize}) + bytes({0, 0, 0, 0, 0, 0, 0, objects}) +
           QByteArray(8, '\0') + bytes({0, 0, 0, 0, 0, 0, 0, tableOffset});
}
}  // namespace

TEST(BinaryPropertyList, ReadsAHandMadeList) {
    // { "public.html": <3C623E783C2F623E> } laid out by hand.
    QByteArray file("bplist00");
    file += bytes({0xD1, 0x01, 0x02});                     // dict, 1 entry, key ref 1, value ref 2 (offset 8)
    file += bytes({0x5B}) + QByteArray("public.html");     // ASCII string of 11 (offset 11)
    file += bytes({0x48}) + QByteArray("<b>x</b>");        // data of 8 (offset 23)
    file += bytes({0x08, 0x0B, 0x17});                     // offset table (offset 32)
    file += trailer(1, 1, 3, 32);
    const auto decoded = BinaryPropertyList::decode(file);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, (StringDataMap{{"public.html", "<b>x</b>"}}));
    // Our writer lays the same dictionary out identically.
    EXPECT_EQ(BinaryPropertyList::encode(*decoded), file);
}

TEST(BinaryPropertyList, ReadsLongCountsAndUtf16Keys) {
    // { "ré": <20 bytes> }: a UTF-16 key and a data length of 15 or more written as an integer.
    const QByteArray payload(20, 'z');
    QByteArray file("bplist00");
    file += bytes({0xD1, 0x01, 0x02});                                  // offset 8
    file += bytes({0x62, 0x00, 'r', 0x00, 0xE9});                       // UTF-16 string of 2 (offset 11)
    file += bytes({0x4F, 0x10, 20}) + payload;                          // data, length as int (offset 16)
    file += bytes({0x08, 0x0B, 0x10});                                  // offset table (offset 39)
    file += trailer(1, 1, 3, 39);
    const auto decoded = BinaryPropertyList::decode(file);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, (StringDataMap{{QStringLiteral("r\u00e9"), payload}}));
}

TEST(BinaryPropertyList, RoundTripsFlavors) {
    StringDataMap many;
    for (int i = 0; i < 300; ++i) many.insert(QStringLiteral("type.%1").arg(i), QByteArray(i, char(i)));
    const StringDataMap samples[] = {
        {},
        {{"public.rtf", QByteArray("{\\rtf1 hi}")}, {"public.html", QByteArray("<p>hi</p>")}},
        {{QStringLiteral("\u00fcber.\u65e5\u672c"), QByteArray(70000, '\x01')}, {"empty", QByteArray()}},
        many,
    };
    for (const auto& sample : samples) {
        const auto back = BinaryPropertyList::decode(BinaryPropertyList::encode(sample));
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, sample);
    }
}

TEST(BinaryPropertyList, RejectsMalformedInput) {
    const QByteArray good = BinaryPropertyList::encode({{"public.html", "<b>x</b>"}});
    EXPECT_FALSE(BinaryPropertyList::decode(QByteArray()));
    EXPECT_FALSE(BinaryPropertyList::decode(QByteArray("bplist00")));
    EXPECT_FALSE(BinaryPropertyList::decode(QByteArray("<?xml version=\"1.0\"?><plist/>")));
    EXPECT_FALSE(BinaryPropertyList::decode(good.left(good.size() - 1)));
    for (int cut = 9; cut < good.size() - 32; ++cut) {
        QByteArray broken = good;
        broken[cut] = char(0xFF);  // no such object marker / impossible length
        // A damaged byte never yields more than the one entry, and never reads outside the bytes.
        const auto r = BinaryPropertyList::decode(broken);
        EXPECT_TRUE(!r || r->size() <= 1) << cut;
    }
    QByteArray wrongValue = good;
    wrongValue[23] = char(0x58);  // the value becomes a string, not data
    EXPECT_FALSE(BinaryPropertyList::decode(wrongValue));
}
