#include "Clipboard/ClipItem.h"
#include "Base/JsonUtil.h"
#include "Base/UTC.h"

#include <gtest/gtest.h>

namespace {
using json = nlohmann::json;

ClipItem textClip(const QString& plain) {
    ClipItem c;
    c.id = QUuid::fromString(QStringLiteral("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"));
    c.content = ClipItem::Content::text(plain);
    c.firstCopied = JsonUtil::fromReferenceSeconds(700000000.25);
    c.lastCopied = JsonUtil::fromReferenceSeconds(700000100.5);
    c.contentHash = QString(64, QLatin1Char('a'));
    return c;
}

std::optional<ClipItem> decode(const char* text, QString* error = nullptr) {
    return ClipItem::fromJson(json::parse(text), error);
}

const char* kMinimal =
    R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","content":{"text":{"plain":"hi"}},)"
    R"("firstCopied":1,"lastCopied":2,"pinned":false,"contentHash":"x"})";
}  // namespace

TEST(ClipItem, WritesOnlyPresentKeysInOrder) {
    const ClipItem c = textClip(QStringLiteral("hello"));
    const auto o = c.toJson();
    std::vector<std::string> keys;
    for (auto it = o.begin(); it != o.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "content", "firstCopied", "lastCopied", "pinned", "contentHash"}));
    EXPECT_EQ(o["id"], "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(o["content"].dump(), R"({"text":{"plain":"hello"}})");
    EXPECT_DOUBLE_EQ(o["firstCopied"].get<double>(), 700000000.25);
}

TEST(ClipItem, RoundTripsEveryField) {
    ClipItem c = textClip(QStringLiteral("hello"));
    c.content = ClipItem::Content::text(QStringLiteral("hello"), QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F.rich"));
    c.sourceApp = QStringLiteral("Editor");
    c.sourceBundleID = QStringLiteral("org.gnome.TextEditor");
    c.pinned = true;
    c.label = QStringLiteral("greeting");
    c.shortcut = QStringLiteral("g");
    c.kind = ClipKind::richText;
    c.ocrText = QString();
    ClipItem image = textClip(QString());
    image.content = ClipItem::Content::image(QStringLiteral("X.png"), {640.5, 480});
    image.kind = ClipKind::image;

    const auto back = ClipItem::decodeList(ClipItem::encodeList({c, image}));
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 2);
    EXPECT_EQ(back->at(0), c);
    EXPECT_EQ(back->at(1), image);
    EXPECT_EQ(back->at(1).content.asImage()->pixelSize.width, 640.5);
    const std::string encoded = ClipItem::encodeList({image}).toStdString();
    EXPECT_NE(encoded.find(R"("pixelSize":[640.5,480.0])"), std::string::npos) << encoded;
}

TEST(ClipItem, ReadingRules) {
    // Kinds: unknown reads as plain text, missing stays absent.
    auto unknown = decode(R"({"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","content":{"text":{"plain":"hi"},"extra":1},
        "firstCopied":1,"lastCopied":2,"pinned":false,"contentHash":"x","kind":"hologram","future":true,"label":null})");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->kind, ClipKind::plainText);
    EXPECT_FALSE(unknown->label);
    EXPECT_EQ(unknown->toJson()["kind"], "plainText");
    EXPECT_EQ(unknown->toJson()["id"], "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(unknown->firstCopied, QDateTime(QDate(2001, 1, 1), QTime(0, 0, 1), kUTC));
    auto minimal = decode(kMinimal);
    ASSERT_TRUE(minimal);
    EXPECT_FALSE(minimal->kind);

    // Failures.
    const char* broken[] = {
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","content":{"text":{"plain":"hi"}},"firstCopied":1,"lastCopied":2,"contentHash":"x"})",
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","content":{"text":{"plain":"hi"}},"firstCopied":1,"lastCopied":2,"pinned":false})",
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","content":{},"firstCopied":1,"lastCopied":2,"pinned":false,"contentHash":"x"})",
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","content":{"text":{"plain":"a"},"image":{"filename":"f","pixelSize":[1,2]}},"firstCopied":1,"lastCopied":2,"pinned":false,"contentHash":"x"})",
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","content":{"text":{"plain":"hi"}},"firstCopied":1,"lastCopied":2,"pinned":false,"contentHash":"x","kind":3})",
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","content":{"text":{"plain":"hi"}},"firstCopied":"1","lastCopied":2,"pinned":false,"contentHash":"x"})",
        R"({"id":"not-a-uuid","content":{"text":{"plain":"hi"}},"firstCopied":1,"lastCopied":2,"pinned":false,"contentHash":"x"})",
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","content":{"image":{"filename":"f","pixelSize":[1]}},"firstCopied":1,"lastCopied":2,"pinned":false,"contentHash":"x"})",
    };
    for (const char* text : broken) {
        QString why;
        EXPECT_FALSE(decode(text, &why)) << text;
        EXPECT_FALSE(why.isEmpty());
    }
    // One bad record fails the whole file.
    const QByteArray file = QByteArray("[") + kMinimal + "," + broken[0] + "]";
    EXPECT_FALSE(ClipItem::decodeList(file));
    EXPECT_FALSE(ClipItem::decodeList("{}"));
}

TEST(ClipItem, EqualityCoversEveryField) {
    const ClipItem a = textClip(QStringLiteral("x"));
    ClipItem b = a;
    EXPECT_EQ(a, b);
    b.id = QUuid::createUuid();
    EXPECT_NE(a, b);
    b = a;
    b.label = QString();
    EXPECT_NE(a, b);  // absent and empty differ
}

TEST(ClipItem, LinkURL) {
    struct Case {
        QString text;
        const char* link;
    } cases[] = {
        {QStringLiteral(" \n https://example.com/a \n"), "https://example.com/a"},
        {QStringLiteral("HTTP://Example.com/Path"), "HTTP://Example.com/Path"},
        {QStringLiteral("https://example.com second"), nullptr},
        {QStringLiteral("https:///path"), nullptr},
        {QStringLiteral("https://example.com/") + QString(8200, QLatin1Char('a')), nullptr},
    };
    for (const auto& c : cases) {
        const auto url = textClip(c.text).linkURL();
        if (c.link) {
            ASSERT_TRUE(url) << c.text.left(40).toStdString();
            EXPECT_EQ(url->toString(), QUrl(QString::fromUtf8(c.link)).toString());
        } else
            EXPECT_FALSE(url) << c.text.left(40).toStdString();
    }
    ClipItem image = textClip(QString());
    image.content = ClipItem::Content::image(QStringLiteral("https://example.com"), {1, 1});
    EXPECT_FALSE(image.linkURL());
}

// The limit is 8,192 bytes of UTF-8, whatever the text's length in UTF-16 units.
TEST(ClipItem, LinkURLLimitCountsUTF8Bytes) {
    const QString prefix = QStringLiteral("https://example.com/");      // 20 bytes
    const QString twoByte = QString(QChar(0x00E9));                     // é
    const QString fourByte = QString::fromUtf8("\xF0\x9F\x98\x80");  // one character, two units
    struct Case {
        const char* name;
        QString text;
        bool link;
    } cases[] = {
        {"ASCII at the limit", prefix + QString(8172, QLatin1Char('a')), true},
        {"ASCII one over", prefix + QString(8173, QLatin1Char('a')), false},
        {"two-byte at the limit", prefix + twoByte.repeated(4086), true},
        {"two-byte one over", prefix + twoByte.repeated(4086) + QLatin1Char('a'), false},
        {"surrogate pairs at the limit", prefix + fourByte.repeated(2043), true},
        {"surrogate pairs one over", prefix + fourByte.repeated(2043) + QLatin1Char('a'), false},
        {"short with non-ASCII", prefix + twoByte.repeated(10), true},
    };
    for (const auto& c : cases) EXPECT_EQ(bool(textClip(c.text).linkURL()), c.link) << c.name;
}

TEST(ClipItem, GeneratedByLabel) {
    ClipItem c = textClip(QStringLiteral("Bonjour"));
    c.sourceApp = QStringLiteral("Translate");
    c.sourceBundleID = ClipItem::ownBundleID();
    EXPECT_EQ(c.generatedByLabel(), QStringLiteral("Translate"));
    c.sourceApp = ClipItem::ownAppName();
    EXPECT_FALSE(c.generatedByLabel());
    c.sourceApp = QStringLiteral("Translate");
    c.sourceBundleID = QStringLiteral("org.gnome.TextEditor");
    EXPECT_FALSE(c.generatedByLabel());
    c.sourceBundleID = ClipItem::ownBundleID();
    c.content = ClipItem::Content::image(QStringLiteral("a.png"), {1, 1});
    EXPECT_FALSE(c.generatedByLabel());
}
