#include "Clipboard/ClipboardWriter.h"
#include "Clipboard/PasteboardInspector.h"
#include "Clipboard/CopyTrigger.h"
#include "support/FakePasteboard.h"
#include "support/FakeWorkspace.h"
#include "support/ManualClock.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

namespace {
QByteArray encoded(const char* format, QColor color = Qt::red) {
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

struct InspectorTest : ::testing::Test {
    FakePasteboard pb;
    ManualClock clock;
    FakeWorkspace workspace;
};
}  // namespace

TEST(PasteboardInspectorRules, TextChoiceTable) {
    const QString s = PasteboardType::string;
    const QString concealed = PasteboardType::concealed, transient = PasteboardType::transient;
    const QString marker = ClipboardWriter::generatedMarker, file = PasteboardType::fileURL, url = PasteboardType::url;
    struct Case {
        const char* name;
        QStringList types;
        std::optional<QString> plain;
        QStringList links;
        std::optional<QString> expected;
        bool linksRead;
    };
    const QString spaced = QStringLiteral("  keep my spaces \n");
    const Case cases[] = {
        {"plain text kept untrimmed", {s}, spaced, {}, spaced, false},
        {"concealed beats text", {s, concealed}, QStringLiteral("pw"), {}, std::nullopt, false},
        {"transient beats text", {transient, s}, QStringLiteral("x"), {}, std::nullopt, false},
        {"own marker beats text", {s, marker}, QStringLiteral("x"), {}, std::nullopt, false},
        {"file copy without a name", {file}, std::nullopt, {}, std::nullopt, false},
        {"file copy with its name as text", {file, s}, QStringLiteral("notes.txt"), {}, QStringLiteral("notes.txt"), false},
        {"blank text and no link type", {s}, QStringLiteral(" \n\t"), {}, std::nullopt, false},
        {"blank text and an http link", {s, url}, QStringLiteral(" "), {QStringLiteral("https://example.com/a")},
         QStringLiteral("https://example.com/a"), true},
        {"file links are skipped in any case", {url}, std::nullopt,
         {QStringLiteral("FILE:///etc/passwd"), QStringLiteral("http://x.org/")}, QStringLiteral("http://x.org/"), true},
        {"only file links", {url}, std::nullopt, {QStringLiteral("file:///tmp/a")}, std::nullopt, true},
        {"file url declared stops before links", {url, file}, std::nullopt, {QStringLiteral("http://x.org/")},
         std::nullopt, false},
    };
    for (const Case& c : cases) {
        bool read = false;
        const auto result = PasteboardInspector::text(c.types, c.plain, [&] {
            read = true;
            return c.links;
        });
        EXPECT_EQ(result, c.expected) << c.name;
        EXPECT_EQ(read, c.linksRead) << c.name;
    }
}

TEST(PasteboardInspectorRules, AncillaryImageTextTable) {
    const struct {
        QString text;
        bool ancillary;
    } cases[] = {
        {QString(), true},
        {QStringLiteral(" \n "), true},
        {QString(QChar(0xFFFC)) + QChar(0xFFFC), true},
        {QStringLiteral("https://example.com/image.png"), true},
        {QStringLiteral("  data:image/png;base64,AAAA \n"), true},
        {QStringLiteral("FILE:///tmp/a.png"), true},
        {QStringLiteral("blob:https://x.org/1"), true},
        {QStringLiteral("two words"), false},
        {QStringLiteral("https://a.org/ b"), false},
        {QStringLiteral("mailto:a@b.org"), false},
        {QStringLiteral("notaurl"), false},
        // Longer than any link: no link, unread; object marks and white space alone stay nothing.
        {QStringLiteral("https://example.com/") + QString(CopyTrigger::kLongestLink, QLatin1Char('a')), false},
        {QString(50 << 20, QChar(0xFFFC)) + QStringLiteral(" \n"), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PasteboardInspector::isAncillaryImageText(c.text), c.ancillary) << c.text.left(60).toStdString();
}

TEST_F(InspectorTest, TextEventCarriesCountSourceAndFlags) {
    workspace.frontmost = FakeWorkspace::app(QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor"));
    pb.copy({{PasteboardType::string, QByteArrayLiteral("  hi  ")}, {PasteboardType::html, QByteArrayLiteral("<b>hi</b>")}});
    const auto event = PasteboardInspector::currentTextEvent(pb, workspace, clock);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->text, QStringLiteral("  hi  "));
    EXPECT_EQ(event->changeCount, pb.count);
    EXPECT_EQ(event->sourceApp, QStringLiteral("Text Editor"));
    EXPECT_EQ(event->sourceBundleID, QStringLiteral("org.gnome.TextEditor"));
    EXPECT_EQ(event->timestamp, clock.now());
    EXPECT_TRUE(event->hasRichText);
    EXPECT_FALSE(event->isTooLong);

    workspace.frontmost.reset();
    pb.copyText(QStringLiteral("plain"));
    const auto bare = PasteboardInspector::currentTextEvent(pb, workspace, clock);
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->sourceApp);
    EXPECT_FALSE(bare->hasRichText);
}

TEST_F(InspectorTest, TooLongCountsUserPerceivedCharacters) {
    const QString family = QStringLiteral("👨‍👩‍👧");  // one character, several code points
    const struct {
        QString text;
        bool tooLong;
    } cases[] = {
        {QString(8000, QLatin1Char('a')), false},
        {QString(8001, QLatin1Char('a')), true},
        {QString(7999, QLatin1Char('a')) + family, false},
        {QString(7999, QLatin1Char('a')) + QStringLiteral("e\u0301"), false},
        {QString(8000, QLatin1Char('a')) + family, true},
    };
    for (const auto& c : cases) {
        pb.copyText(c.text);
        const auto event = PasteboardInspector::currentTextEvent(pb, workspace, clock);
        ASSERT_TRUE(event);
        EXPECT_EQ(event->isTooLong, c.tooLong) << c.text.size();
    }
}

TEST_F(InspectorTest, RefusedContentsYieldNeitherTextNorImage) {
    const QByteArray png = encoded("PNG");
    for (const QString& type : {PasteboardType::concealed, PasteboardType::transient, ClipboardWriter::generatedMarker,
                                PasteboardType::fileURL}) {
        pb.copy({{PasteboardType::png, png}, {type, QByteArrayLiteral("1")}});
        EXPECT_FALSE(PasteboardInspector::currentImageEvent(pb, workspace, clock)) << type.toStdString();
        EXPECT_FALSE(PasteboardInspector::currentTextEvent(pb, workspace, clock)) << type.toStdString();
    }
    pb.declared.reset();  // no type list at all
    EXPECT_FALSE(PasteboardInspector::currentTextEvent(pb, workspace, clock));
    EXPECT_FALSE(PasteboardInspector::currentImageEvent(pb, workspace, clock));
    EXPECT_FALSE(PasteboardInspector::imageOutranksText(pb));
}

TEST_F(InspectorTest, ImageEventPassesPngThroughAndReencodesOthers) {
    workspace.frontmost = FakeWorkspace::app(QStringLiteral("org.gimp.GIMP"), QStringLiteral("GIMP"));
    const QByteArray png = QByteArrayLiteral("not even decoded");
    pb.copy({{PasteboardType::png, png}});
    auto event = PasteboardInspector::currentImageEvent(pb, workspace, clock);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->pngData, png);
    EXPECT_EQ(event->changeCount, pb.count);
    EXPECT_EQ(event->sourceBundleID, QStringLiteral("org.gimp.GIMP"));

    // An unreadable TIFF is skipped; the JPEG behind it is re-encoded as PNG.
    pb.copy({{PasteboardType::tiff, QByteArrayLiteral("broken")}, {PasteboardType::jpeg, encoded("JPEG", Qt::blue)}});
    event = PasteboardInspector::currentImageEvent(pb, workspace, clock);
    ASSERT_TRUE(event);
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(event->pngData, "PNG"));
    EXPECT_EQ(decoded.size(), QSize(4, 3));

    pb.copy({{PasteboardType::jpeg, QByteArrayLiteral("broken")}});
    EXPECT_FALSE(PasteboardInspector::currentImageEvent(pb, workspace, clock));
}

TEST_F(InspectorTest, ImageOutranksTextTable) {
    const QByteArray png = encoded("PNG");
    const struct {
        const char* name;
        QList<PasteboardItem> items;
        bool outranks;
    } cases[] = {
        {"image alone", {{PasteboardType::png, png}}, true},
        {"image with its link", {{PasteboardType::png, png}, {PasteboardType::string, "https://x.org/i.png"}}, true},
        {"image with words", {{PasteboardType::png, png}, {PasteboardType::string, "two words"}}, false},
        {"image with object characters", {{PasteboardType::tiff, png}, {PasteboardType::string, "\xEF\xBF\xBC"}}, true},
        {"file copy with an icon", {{PasteboardType::fileURL, "file:///a"}, {PasteboardType::png, png}}, false},
        {"text only", {{PasteboardType::string, "hello"}}, false},
    };
    for (const auto& c : cases) {
        pb.copy(c.items);
        EXPECT_EQ(PasteboardInspector::imageOutranksText(pb), c.outranks) << c.name;
    }
}

TEST_F(InspectorTest, CountIsReadAroundTheTextAndRetriedOnce) {
    // A copy lands while the text is read: the second read sees the new copy whole.
    pb.copyText(QStringLiteral("first"));
    int landings = 1;
    pb.onStringRead = [&] {
        if (landings-- > 0) pb.copyText(QStringLiteral("second"));
    };
    auto event = PasteboardInspector::currentTextEvent(pb, workspace, clock);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->text, QStringLiteral("second"));
    EXPECT_EQ(event->changeCount, pb.count);

    // Copies keep landing: no event rather than a text with somebody else's count.
    pb.onStringRead = [&] { pb.copyText(QStringLiteral("again %1").arg(pb.count)); };
    EXPECT_FALSE(PasteboardInspector::currentTextEvent(pb, workspace, clock));
    EXPECT_EQ(pb.stringReads, 2 + 2);  // never more than one retry
}

TEST_F(InspectorTest, LinkStringsReadOnlyWhenNeeded) {
    pb.copy({{PasteboardType::string, " "}, {PasteboardType::url, "# comment\r\nfile:///x\r\nhttps://example.com/p?q=1\r\n"}});
    auto event = PasteboardInspector::currentTextEvent(pb, workspace, clock);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->text, QStringLiteral("https://example.com/p?q=1"));

    pb.copy({{PasteboardType::url, "https://ok.org/\nnot a url at all"}});
    EXPECT_FALSE(PasteboardInspector::currentTextEvent(pb, workspace, clock));  // one bad entry spoils the list

    // The link as written: no letter of scheme or host is lowered.
    pb.copy({{PasteboardType::url, "HTTPS://Example.ORG/Path?Q=1\r\n"}});
    event = PasteboardInspector::currentTextEvent(pb, workspace, clock);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->text, QStringLiteral("HTTPS://Example.ORG/Path?Q=1"));
}
