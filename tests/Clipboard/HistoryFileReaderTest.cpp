#include "Clipboard/HistoryFileReader.h"

#include "Base/JsonUtil.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using json = nlohmann::json;

// What the history file's reader must agree with: a strict JSON parser into a document, then
// each element through ClipItem::fromJson.
std::optional<QList<ClipItem>> reference(const QByteArray& bytes) {
    const json doc = json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (doc.is_discarded() || !doc.is_array()) return std::nullopt;
    QList<ClipItem> items;
    for (const auto& element : doc) {
        auto item = ClipItem::fromJson(element);
        if (!item) return std::nullopt;
        items.append(*item);
    }
    return items;
}

// Reads with both and compares; a record handed back as reusable must be exactly its clip's encoding.
void expectSameAsReference(const QByteArray& bytes, const std::string& name) {
    const auto expected = reference(bytes);
    const auto read = HistoryFileReader::read(bytes);
    ASSERT_EQ(read.has_value(), expected.has_value()) << name;
    if (!read) return;
    EXPECT_EQ(read->items, *expected) << name;
    ASSERT_EQ(read->records.size(), read->items.size()) << name;
    for (qsizetype i = 0; i < read->items.size(); ++i)
        if (!read->records[i].isEmpty())
            EXPECT_EQ(read->records[i], read->items[i].encodeRecord()) << name << ", record " << i;
}

QList<ClipItem> sampleClips() {
    ClipItem text;
    text.id = QUuid::fromString(QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
    text.content = ClipItem::Content::text(QStringLiteral("quote \" backslash \\ slash / tab\t nl\n cr\r bell\x07 del\x7f"
                                                          " \u00e9 東京 😀 nul")
                                               + QChar(0) + QStringLiteral("\u2028 bom\ufeff"),
                                           QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F.rich"));
    text.sourceApp = QStringLiteral("Editor");
    text.sourceBundleID = QStringLiteral("org.gnome.TextEditor");
    text.firstCopied = JsonUtil::fromReferenceSeconds(787000000.125);
    text.lastCopied = JsonUtil::fromReferenceSeconds(787000100);
    text.pinned = true;
    text.label = QStringLiteral("label");
    text.shortcut = QStringLiteral("k");
    text.contentHash = QString(64, QLatin1Char('a'));
    text.kind = ClipKind::richText;
    ClipItem image;
    image.id = QUuid::fromString(QStringLiteral("0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9"));
    image.content = ClipItem::Content::image(QStringLiteral("0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9.png"), {640.5, 480});
    image.firstCopied = image.lastCopied = JsonUtil::fromReferenceSeconds(-12.5);
    image.contentHash = QStringLiteral("b");
    image.kind = ClipKind::image;
    image.ocrText = QString();
    return {text, image};
}

const char* kRecord =
    R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","content":{"text":{"plain":"hi"}},)"
    R"("firstCopied":1,"lastCopied":2.5,"pinned":false,"contentHash":"x"})";

// Documents at the edges of JSON and of the record form, each with its name.
std::vector<std::pair<std::string, QByteArray>> tableDocuments() {
    const QByteArray record(kRecord);
    auto with = [&](const char* from, const char* to) {
        QByteArray r = record;
        EXPECT_TRUE(r.contains(from)) << from;
        return "[" + r.replace(from, to) + "]";
    };
    return {
        {"empty list", "[]"},
        {"white space around", " \t\r\n[ \n] \n"},
        {"byte-order mark", "\xEF\xBB\xBF[]"},
        {"broken byte-order mark", "\xEF\xBB[]"},
        {"nothing", ""},
        {"only space", "  "},
        {"an object", "{}"},
        {"a string", "\"[]\""},
        {"unclosed", "["},
        {"trailing comma", "[" + record + ",]"},
        {"two lists", "[][]"},
        {"text after", "[]x"},
        {"a comment", "[] // no"},
        {"a number record", "[1]"},
        {"one record", "[" + record + "]"},
        {"two records spaced", "[ " + record + " ,\n" + record + " ]"},
        {"space inside", with(R"("pinned":false)", R"( "pinned" : false )")},
        {"escaped slash", with("\"hi\"", R"("a\/b")")},
        {"escaped letter", with("\"hi\"", R"("\u00e9\u00E9")")},
        {"surrogate pair", with("\"hi\"", R"("\ud83d\ude00")")},
        {"lone high surrogate", with("\"hi\"", R"("\ud83d")")},
        {"lone low surrogate", with("\"hi\"", R"("\ude00")")},
        {"high surrogate then letter", with("\"hi\"", R"("\ud83dx")")},
        {"escaped nul", with("\"hi\"", R"("a\u0000b")")},
        {"escaped control upper case", with("\"hi\"", R"("\u001F")")},
        {"escaped control short form as \\u", with("\"hi\"", R"("\u000a")")},
        {"bad escape", with("\"hi\"", R"("\x41")")},
        {"short \\u", with("\"hi\"", R"("\u12")")},
        {"raw control character", with("\"hi\"", "\"a\x01\"")},
        {"raw tab", with("\"hi\"", "\"a\tb\"")},
        {"raw DEL", with("\"hi\"", "\"a\x7f\"")},
        {"two-byte UTF-8", with("\"hi\"", "\"\xC3\xA9\"")},
        {"overlong UTF-8", with("\"hi\"", "\"\xC0\x80\"")},
        {"encoded surrogate", with("\"hi\"", "\"\xED\xA0\x80\"")},
        {"beyond U+10FFFF", with("\"hi\"", "\"\xF4\x90\x80\x80\"")},
        {"four-byte UTF-8", with("\"hi\"", "\"\xF0\x9F\x98\x80\"")},
        {"truncated UTF-8", with("\"hi\"", "\"\xE6\x9D\"")},
        {"lone continuation byte", with("\"hi\"", "\"\x80\"")},
        {"byte FF", with("\"hi\"", "\"\xFF\"")},
        {"noncharacter", with("\"hi\"", "\"\xEF\xBF\xBF\"")},
        {"integer time", with("\"firstCopied\":1", "\"firstCopied\":787000000")},
        {"negative zero time", with("\"firstCopied\":1", "\"firstCopied\":-0")},
        {"exponent time", with("\"firstCopied\":1", "\"firstCopied\":7.87E+8")},
        {"sub-millisecond time", with("\"firstCopied\":1", "\"firstCopied\":1.0004")},
        {"huge time", with("\"firstCopied\":1", "\"firstCopied\":1e400")},
        {"time of 1e300", with("\"firstCopied\":1", "\"firstCopied\":1e300")},
        {"time of -1e300", with("\"lastCopied\":2.5", "\"lastCopied\":-1e300")},
        {"latest storable time", with("\"firstCopied\":1", "\"firstCopied\":9006000000000")},
        {"time past the storable range", with("\"firstCopied\":1", "\"firstCopied\":9008000000000")},
        {"tiny time", with("\"firstCopied\":1", "\"firstCopied\":1e-400")},
        {"long integer time", with("\"firstCopied\":1", "\"firstCopied\":123456789012345678901234567890")},
        {"leading zero", with("\"firstCopied\":1", "\"firstCopied\":01")},
        {"plus sign", with("\"firstCopied\":1", "\"firstCopied\":+1")},
        {"bare point", with("\"firstCopied\":1", "\"firstCopied\":1.")},
        {"point first", with("\"firstCopied\":1", "\"firstCopied\":.5")},
        {"bare exponent", with("\"firstCopied\":1", "\"firstCopied\":1e")},
        {"NaN", with("\"firstCopied\":1", "\"firstCopied\":NaN")},
        {"time as text", with("\"firstCopied\":1", "\"firstCopied\":\"1\"")},
        {"time null", with("\"firstCopied\":1", "\"firstCopied\":null")},
        {"pinned as text", with("\"pinned\":false", "\"pinned\":\"false\"")},
        {"pinned true", with("\"pinned\":false", "\"pinned\":true")},
        {"misspelt literal", with("\"pinned\":false", "\"pinned\":fals")},
        {"id lower case", with("E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "e621e1f8-c36c-495a-93fc-0c247a3e6e5f")},
        {"id in braces", with("E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}")},
        {"id not a UUID", with("E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "nope")},
        {"id nil", with("E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "00000000-0000-0000-0000-000000000000")},
        {"id repeated, the last a number", with("\"id\":", "\"id\":\"x\",\"id\":5,\"id\":")},
        {"id repeated, the last counts", with("\"pinned\":false", "\"pinned\":false,\"id\":\"0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9\"")},
        {"id a number, then a string", with("\"id\":", "\"id\":5,\"id\":")},
        {"missing hash", with(R"(,"contentHash":"x")", "")},
        {"hash null", with(R"("contentHash":"x")", R"("contentHash":null)")},
        {"optional null", with(R"("pinned":false)", R"("pinned":false,"label":null,"ocrText":null)")},
        {"optional not text", with(R"("pinned":false)", R"("pinned":false,"label":7)")},
        {"keys out of order", with(R"("firstCopied":1,"lastCopied":2.5)", R"("lastCopied":2.5,"firstCopied":1)")},
        {"unknown key", with(R"("pinned":false)", R"("pinned":false,"extra":{"a":[1,{"b":null}],"c":"\u00e9"})")},
        {"unknown key with a huge number", with(R"("pinned":false)", R"("pinned":false,"extra":[-1e999])")},
        {"unknown key with bad JSON inside", with(R"("pinned":false)", R"("pinned":false,"extra":[1,,2])")},
        {"unknown key with a trailing comma in a list", with(R"("pinned":false)", R"("pinned":false,"extra":[1,])")},
        {"unknown key with a trailing comma in an object", with(R"("pinned":false)", R"("pinned":false,"extra":{"a":1,})")},
        {"unknown key with crossed brackets", with(R"("pinned":false)", R"("pinned":false,"extra":[{"a":[1}]})")},
        {"escaped key", with(R"("pinned")", R"("pinn\u0065d")")},
        {"known kind", with(R"("pinned":false)", R"("pinned":false,"kind":"url")")},
        {"unknown kind", with(R"("pinned":false)", R"("pinned":false,"kind":"weird")")},
        {"content a string", with(R"({"text":{"plain":"hi"}})", R"("hi")")},
        {"content null", with(R"({"text":{"plain":"hi"}})", "null")},
        {"content empty", with(R"({"text":{"plain":"hi"}})", "{}")},
        {"text and image",
         with(R"({"text":{"plain":"hi"}})", R"({"text":{"plain":"hi"},"image":{"filename":"f","pixelSize":[1,2]}})")},
        {"text and a null image", with(R"({"text":{"plain":"hi"}})", R"({"text":{"plain":"hi"},"image":null})")},
        {"text a string", with(R"({"text":{"plain":"hi"}})", R"({"text":"hi"})")},
        {"text repeated", with(R"({"text":{"plain":"hi"}})", R"({"text":5,"text":{"plain":"second"}})")},
        {"plain missing", with(R"({"plain":"hi"})", R"({"richFilename":"r"})")},
        {"rich file name", with(R"({"plain":"hi"})", R"({"plain":"hi","richFilename":"r.rich"})")},
        {"image", with(R"({"text":{"plain":"hi"}})", R"({"image":{"filename":"f.png","pixelSize":[640.0,480.5]}})")},
        {"image integer sizes", with(R"({"text":{"plain":"hi"}})", R"({"image":{"filename":"f","pixelSize":[640,-0]}})")},
        {"image three sizes", with(R"({"text":{"plain":"hi"}})", R"({"image":{"filename":"f","pixelSize":[1,2,3]}})")},
        {"image empty sizes", with(R"({"text":{"plain":"hi"}})", R"({"image":{"filename":"f","pixelSize":[]}})")},
        {"image size text", with(R"({"text":{"plain":"hi"}})", R"({"image":{"filename":"f","pixelSize":["1",2]}})")},
        {"image size null", with(R"({"text":{"plain":"hi"}})", R"({"image":{"filename":"f","pixelSize":null}})")},
        {"image size nested", with(R"({"text":{"plain":"hi"}})", R"({"image":{"filename":"f","pixelSize":[[1],2]}})")},
        {"image without size", with(R"({"text":{"plain":"hi"}})", R"({"image":{"filename":"f"}})")},
        {"unclosed record", "[" + record.chopped(1) + "]"},
        {"missing colon", with(R"("pinned":false)", R"("pinned" false)")},
        {"key not a string", with(R"("pinned":false)", R"(pinned:false)")},
    };
}

}  // namespace

TEST(HistoryFileReader, ReadsWhatWeWriteWithEveryRecordReusable) {
    const QList<ClipItem> clips = sampleClips();
    const QByteArray file = ClipItem::encodeList(clips);
    const auto read = HistoryFileReader::read(file);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->items, clips);
    ASSERT_EQ(read->records.size(), 2);
    EXPECT_EQ(read->records[0], clips[0].encodeRecord());
    EXPECT_EQ(read->records[1], clips[1].encodeRecord());
}

// Each document is judged exactly as a strict JSON parser plus the record form judge it.
TEST(HistoryFileReader, AcceptsAndRefusesWhatTheStrictParserDoes) {
    for (const auto& [name, bytes] : tableDocuments()) expectSameAsReference(bytes, name);
}

// Deep nesting inside a member nobody reads is checked without recursion, and judged as the
// strict parser judges it.
TEST(HistoryFileReader, DeepNestingInAnUnknownMemberNeitherCrashesNorPasses) {
    const int depth = 200000;
    QByteArray nested = QByteArray(depth, '[') + QByteArray(depth, ']');
    QByteArray record(kRecord);
    record.replace(R"("pinned":false)", R"("pinned":false,"deep":)" + nested);
    const auto read = HistoryFileReader::read("[" + record + "]");
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->records[0].isEmpty());
    expectSameAsReference("[" + record + "]", "deep arrays");
    QByteArray objects;
    for (int i = 0; i < depth / 4; ++i) objects += R"({"a":[)";
    for (int i = 0; i < depth / 4; ++i) objects += "]}";
    QByteArray mixed(kRecord);
    mixed.replace(R"("pinned":false)", R"("pinned":false,"deep":)" + objects);
    expectSameAsReference("[" + mixed + "]", "deep objects and arrays");
    record.chop(2);  // one bracket short
    EXPECT_FALSE(HistoryFileReader::read("[" + record + "}]"));
    expectSameAsReference("[" + record + "}]", "deep arrays, one bracket short");
    // The innermost list closed as an object.
    QByteArray crossed(kRecord);
    crossed.replace(R"("pinned":false)", R"("pinned":false,"deep":)" + QByteArray(depth, '[') + "1}" +
                                             QByteArray(depth - 1, ']'));
    EXPECT_FALSE(HistoryFileReader::read("[" + crossed + "]"));
    expectSameAsReference("[" + crossed + "]", "deep arrays, the innermost closed as an object");
}

namespace {

// Each record of a file we wrote, and its content, given members nobody reads: nested arrays
// and objects, numbers of every form and strings with escapes, which the reader must check as
// strictly as it checks what it keeps.
QByteArray withUnknownMembers(QByteArray file) {
    const QByteArray extra =
        R"("extra":{"list":[1,-0,2.5e-3,1E+2,[],[[true,false,null]],{"k":"\u00e9\n\"\\\/\ud83d\ude00"}],)"
        R"("short":[1,2],"pairs":[[3],{"k":[4,5]},6],"empty":{},"n":-12.75,"s":"tab\tend","t":{"a":7,"b":8}},)";
    file.replace("[{", "[{" + extra);
    file.replace("},{\"", "},{" + extra + "\"");
    file.replace("\"content\":{", "\"content\":{\"more\":[{\"x\":[0,{}]},\"\\u0041\"],");
    return file;
}

// Random damage to a document: every variant is judged as the strict parser judges it.
// Gives how many variants both found readable.
int damageAndCompare(const QByteArray& document, int rounds, unsigned seed, const std::string& name) {
    const QByteArray alphabet("\"\\{}[],:0123456789.eE+-tfnul \t\x01\x7f\xC3\xA9\xE6\x9D\xB1\xF0\x9F\xFF/");
    std::mt19937 random(seed);
    auto pick = [&](qsizetype n) { return std::uniform_int_distribution<qsizetype>(0, n - 1)(random); };
    int accepted = 0;
    for (int round = 0; round < rounds; ++round) {
        QByteArray damaged = document;
        const int edits = 1 + int(pick(3));
        for (int e = 0; e < edits; ++e) {
            const qsizetype at = pick(std::max<qsizetype>(1, damaged.size()));
            switch (damaged.isEmpty() ? 2 : pick(3)) {
            case 0: damaged[at] = alphabet[pick(alphabet.size())]; break;
            case 1: damaged.remove(at, 1); break;
            default: damaged.insert(at, alphabet[pick(alphabet.size())]);
            }
        }
        expectSameAsReference(damaged, name + ", round " + std::to_string(round));
        if (::testing::Test::HasFailure()) return accepted;
        if (reference(damaged)) ++accepted;
    }
    return accepted;
}

}  // namespace

// Random damage to a file we wrote, its records carrying members nobody reads.
TEST(HistoryFileReader, DamagedFilesAreJudgedAsTheStrictParserJudgesThem) {
    const QByteArray file = withUnknownMembers(ClipItem::encodeList(sampleClips()));
    ASSERT_EQ(file.count("\"extra\":"), 2);
    ASSERT_EQ(file.count("\"more\":"), 2);
    const auto undamaged = HistoryFileReader::read(file);
    ASSERT_TRUE(undamaged);
    EXPECT_EQ(undamaged->items, sampleClips());
    const int accepted = damageAndCompare(file, 3000, 72, "written file");
    EXPECT_GT(accepted, 100) << "the damage should leave many files readable, so both sides are compared";
}

// The same damage to each document of the edge table.
TEST(HistoryFileReader, DamagedEdgeDocumentsAreJudgedAsTheStrictParserJudgesThem) {
    int accepted = 0;
    unsigned seed = 81;
    for (const auto& [name, bytes] : tableDocuments()) {
        accepted += damageAndCompare(bytes, 60, seed++, name);
        if (::testing::Test::HasFailure()) return;
    }
    EXPECT_GT(accepted, 50) << "the damage should leave many documents readable, so both sides are compared";
}
