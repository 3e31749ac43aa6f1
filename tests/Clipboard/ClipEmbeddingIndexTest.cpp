#include "Clipboard/ClipEmbeddingIndex.h"
#include "Base/AtomicFile.h"
#include "Platform/Logger.h"
#include "support/EventLoopUtil.h"
#include "support/ManualClock.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QFileInfo>
#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

#include <sys/stat.h>

using testing_support::spinUntil;

namespace {

const QString kModel = QStringLiteral("ollama-embed-v1:nomic-embed-text");

int linesContaining(const QString& text) {
    int n = 0;
    for (const QString& line : Logger::sessionLines()) n += line.contains(text) ? 1 : 0;
    return n;
}

ClipItem textClip(const QString& text, const QString& hash) {
    ClipItem item;
    item.id = QUuid::createUuid();
    item.content = ClipItem::Content::text(text);
    item.contentHash = hash;
    return item;
}

ClipItem imageClip(std::optional<QString> ocr, const QString& hash) {
    ClipItem item;
    item.id = QUuid::createUuid();
    item.content = ClipItem::Content::image(QStringLiteral("x.png"), {10, 10});
    item.contentHash = hash;
    item.ocrText = std::move(ocr);
    return item;
}

class IndexTest : public ::testing::Test {
protected:
    QString path() const { return QDir(dir.path()).filePath(QStringLiteral("Quillory/embeddings.json")); }
    void writeFile(const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path()).absolutePath());
        ASSERT_TRUE(AtomicFile::write(path(), bytes).isEmpty());
    }
    nlohmann::json fileJson() const { return nlohmann::json::parse(AtomicFile::read(path()).toStdString(), nullptr, false); }
    // Moves time on and waits for the index's queue to finish the writes that fell due.
    void advanceAndSettle(ClipEmbeddingIndex& index, double seconds, int expectedWrites) {
        clock.advance(seconds);
        EXPECT_TRUE(spinUntil([&] { return index.completedWrites() >= expectedWrites; }, 5000));
        testing_support::drainEvents();
    }

    QTemporaryDir dir;
    ManualClock clock;
};

}  // namespace

TEST_F(IndexTest, WritesTheVectorsAsBase64OfLittleEndianFloatsInAPrivateFile) {
    ClipEmbeddingIndex index(path(), kModel, clock);
    testing_support::waitFor(index.setVector({1.0f, -2.0f}, QStringLiteral("h1")));
    EXPECT_FALSE(QFile::exists(path()));
    advanceAndSettle(index, 2, 1);
    EXPECT_EQ(fileJson(), (nlohmann::json{{"model", kModel.toStdString()}, {"vectors", {{"h1", "AACAPwAAAMA="}}}}));
    struct stat file {}, folder {};
    ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &file), 0);
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(path()).absolutePath()).constData(), &folder), 0);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);

    // A new index reads it back.
    ClipEmbeddingIndex again(path(), kModel, clock);
    const auto vectors = testing_support::waitFor(again.snapshot());
    EXPECT_EQ(vectors.value(QStringLiteral("h1")), (ClipVector{1.0f, -2.0f}));
}

// A save killed mid-write leaves its temporary file beside the index: the first load removes
// it when its writer is gone, and keeps this process's own.
TEST_F(IndexTest, TheFirstLoadRemovesTemporaryFilesOfDeadWriters) {
    writeFile(R"({"model":"ollama-embed-v1:nomic-embed-text","vectors":{}})");
    QProcess dead;
    dead.start(QStringLiteral("true"), {});
    ASSERT_TRUE(dead.waitForFinished(10000));
    const QString deadTemp = path() + QStringLiteral(".tmp-%1-1").arg(dead.processId());
    const QString ownTemp = path() + QStringLiteral(".tmp-%1-2").arg(QCoreApplication::applicationPid());
    for (const QString& temp : {deadTemp, ownTemp}) ASSERT_TRUE(AtomicFile::write(temp, QByteArray(4096, 'v')).isEmpty());
    ClipEmbeddingIndex index(path(), kModel, clock);
    EXPECT_TRUE(testing_support::waitFor(index.snapshot()).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(deadTemp));
    EXPECT_TRUE(QFileInfo::exists(ownTemp));
    EXPECT_GE(linesContaining(QStringLiteral("Removed 1 temporary file of embeddings.json (4096 bytes)")), 1);
}

TEST_F(IndexTest, ReadsEscapedSlashesAndDropsMembersThatAreNotWholeFloats) {
    // 6 bytes, then 8 bytes whose Base64 holds a "/" (written escaped).
    const QByteArray six = QByteArray(6, 'a').toBase64();
    const QByteArray eight = ClipEmbeddingIndex::bytes({0.5f, -3.75f}).toBase64();
    const QByteArray slashy = QByteArray::fromHex("ffffff3f0000803f").toBase64();
    ASSERT_TRUE(slashy.contains('/'));
    QByteArray escaped = slashy;
    escaped.replace("/", "\\/");
    writeFile("{\"model\":\"" + kModel.toUtf8() + "\",\"vectors\":{\"six\":\"" + six + "\",\"eight\":\"" + eight +
              "\",\"slash\":\"" + escaped + "\"}}");
    ClipEmbeddingIndex index(path(), kModel, clock);
    const auto vectors = testing_support::waitFor(index.snapshot());
    EXPECT_FALSE(vectors.contains(QStringLiteral("six")));
    EXPECT_EQ(vectors.value(QStringLiteral("eight")), (ClipVector{0.5f, -3.75f}));
    EXPECT_EQ(vectors.value(QStringLiteral("slash")), *ClipEmbeddingIndex::floats(QByteArray::fromHex("ffffff3f0000803f")));
    EXPECT_FALSE(ClipEmbeddingIndex::floats({}));
    clock.advance(10);
    testing_support::drainEvents();
    EXPECT_EQ(index.completedWrites(), 0) << "a dropped member schedules no write";
}

TEST_F(IndexTest, AFileOfAnotherModelIsLoggedOnceAndReplaced) {
    const QString line = QStringLiteral("Discarding embeddings for old model nlce-mean-v1:old");
    const int before = linesContaining(line);
    writeFile("{\"model\":\"nlce-mean-v1:old\",\"vectors\":{\"h1\":\"AACAPwAAAMA=\"}}");
    ClipEmbeddingIndex index(path(), kModel, clock);
    EXPECT_TRUE(testing_support::waitFor(index.snapshot()).isEmpty());
    testing_support::waitFor(index.prune({}));
    EXPECT_TRUE(testing_support::waitFor(index.snapshot()).isEmpty());
    EXPECT_EQ(linesContaining(line) - before, 1);
    clock.advance(1.9);
    testing_support::drainEvents();
    EXPECT_EQ(index.completedWrites(), 0);
    advanceAndSettle(index, 0.2, 1);
    EXPECT_EQ(fileJson(), (nlohmann::json{{"model", kModel.toStdString()}, {"vectors", nlohmann::json::object()}}));
}

TEST_F(IndexTest, UnreadableFilesStartEmptyWithoutAMessageAndLoadingIsTriedOnce) {
    for (const QByteArray& content : {QByteArray("not json"), QByteArray("{}"), QByteArray("[1]"),
                                      QByteArray("{\"model\":\"m\",\"vectors\":{\"h\":\"***\"}}")}) {
        const int before = linesContaining(QStringLiteral("embeddings"));
        writeFile(content);
        ClipEmbeddingIndex index(path(), kModel, clock);
        EXPECT_TRUE(testing_support::waitFor(index.snapshot()).isEmpty()) << content.toStdString();
        clock.advance(5);
        testing_support::drainEvents();
        EXPECT_EQ(index.completedWrites(), 0);
        EXPECT_EQ(AtomicFile::read(path()), content) << "left until the next write";
        EXPECT_EQ(linesContaining(QStringLiteral("embeddings")), before);
    }

    writeFile("{\"model\":\"" + kModel.toUtf8() + "\",\"vectors\":{\"h1\":\"AACAPwAAAMA=\"}}");
    ClipEmbeddingIndex index(path(), kModel, clock);
    EXPECT_EQ(testing_support::waitFor(index.snapshot()).size(), 1);
    QFile::remove(path());
    EXPECT_EQ(testing_support::waitFor(index.snapshot()).size(), 1) << "the file is read only once";
}

TEST_F(IndexTest, ABurstOfChangesMakesOneWriteTwoSecondsAfterTheLast) {
    ClipEmbeddingIndex index(path(), kModel, clock);
    testing_support::waitFor(index.setVector({1}, QStringLiteral("a")));
    clock.advance(0.4);
    testing_support::waitFor(index.setVector({2}, QStringLiteral("b")));
    clock.advance(0.4);
    testing_support::waitFor(index.setVector({3}, QStringLiteral("c")));
    clock.advance(1.9);
    testing_support::drainEvents();
    EXPECT_EQ(index.completedWrites(), 0);
    advanceAndSettle(index, 0.1, 1);
    clock.advance(10);
    testing_support::drainEvents();
    EXPECT_EQ(index.completedWrites(), 1);
    EXPECT_EQ(fileJson()["vectors"].size(), 3u);

    // A prune that keeps everything writes nothing; one that drops a vector writes.
    testing_support::waitFor(index.prune({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("x")}));
    clock.advance(5);
    testing_support::drainEvents();
    EXPECT_EQ(index.completedWrites(), 1);
    testing_support::waitFor(index.prune({QStringLiteral("a")}));
    advanceAndSettle(index, 2, 2);
    EXPECT_EQ(fileJson()["vectors"], (nlohmann::json{{"a", ClipEmbeddingIndex::bytes({1}).toBase64().toStdString()}}));
}

TEST_F(IndexTest, ASnapshotIsNotChangedByLaterVectors) {
    ClipEmbeddingIndex index(path(), kModel, clock);
    testing_support::waitFor(index.setVector({1}, QStringLiteral("a")));
    const auto before = testing_support::waitFor(index.snapshot());
    testing_support::waitFor(index.setVector({2}, QStringLiteral("b")));
    testing_support::waitFor(index.setVector({9}, QStringLiteral("a")));
    EXPECT_EQ(before.size(), 1);
    EXPECT_EQ(before.value(QStringLiteral("a")), ClipVector{1});
}

TEST_F(IndexTest, AFailedWriteIsLoggedAndKeepsTheVectors) {
    const QString blocker = QDir(dir.path()).filePath(QStringLiteral("file"));
    ASSERT_TRUE(AtomicFile::write(blocker, "x").isEmpty());
    const int before = linesContaining(QStringLiteral("Failed to save embeddings:"));
    ClipEmbeddingIndex index(blocker + QStringLiteral("/embeddings.json"), kModel, clock);
    testing_support::waitFor(index.setVector({1}, QStringLiteral("a")));
    advanceAndSettle(index, 2, 1);
    EXPECT_EQ(linesContaining(QStringLiteral("Failed to save embeddings:")) - before, 1);
    EXPECT_EQ(testing_support::waitFor(index.snapshot()).size(), 1);
}

TEST(EmbeddingPlan, EmbedsEachTextOnceAndKeepsWhatTheHistoryHolds) {
    const QString h1 = QStringLiteral("H1"), h2 = QStringLiteral("H2"), h3 = QStringLiteral("H3");
    const QList<ClipItem> items{textClip(QStringLiteral("a"), h1), textClip(QStringLiteral("a"), h1),
                                imageClip(QString(), h2), imageClip(QStringLiteral("scan"), h3),
                                imageClip(std::nullopt, QStringLiteral("H4")), textClip(QString(), QStringLiteral("H5"))};
    ClipEmbeddingIndex::Plan plan = ClipEmbeddingIndex::embeddingPlan(items, {}, 2048);
    EXPECT_EQ(plan.toEmbed, (std::vector<ClipEmbeddingIndex::PlanEntry>{{h1, "a"}, {h3, "scan"}}));
    EXPECT_EQ(plan.keep, (QSet<QString>{h1, h3}));

    plan = ClipEmbeddingIndex::embeddingPlan(items, {h1}, 2048);
    EXPECT_EQ(plan.toEmbed, (std::vector<ClipEmbeddingIndex::PlanEntry>{{h3, "scan"}}));
    EXPECT_EQ(plan.keep, (QSet<QString>{h1, h3}));

    // Cut to exactly the limit, in characters: "é" written as e and a combining accent is one.
    const QString long1 = QString(3000, QLatin1Char('x'));
    const QString accented = QString(QStringLiteral("e\u0301")).repeated(10);
    plan = ClipEmbeddingIndex::embeddingPlan({textClip(long1, h1), textClip(accented, h2)}, {}, 4);
    EXPECT_EQ(plan.toEmbed[0].text, QString(4, QLatin1Char('x')));
    EXPECT_EQ(plan.toEmbed[1].text, QString(QStringLiteral("e\u0301")).repeated(4));
    EXPECT_EQ(ClipEmbeddingIndex::embeddingPlan({textClip(long1, h1)}, {}, 2048).toEmbed[0].text.size(), 2048);
}

TEST(EmbeddingFile, ReadsItsOwnTextAndAnyOtherJSONOfTheSameForm) {
    const ClipEmbeddingIndex::VectorStore stored{{QStringLiteral("h1"), ClipVector{1.0f, -2.0f}},
                                                 {QStringLiteral("h2"), ClipVector{0.25f, 4.0f}}};
    const QByteArray own = ClipEmbeddingIndex::encodeFile(kModel, stored);
    const QByteArray h1 = ClipEmbeddingIndex::bytes({1.0f, -2.0f}).toBase64();
    struct Row {
        const char* name;
        QByteArray text;
        bool readable;
        int vectors;
    };
    const QList<Row> rows{
        {"as written", own, true, 2},
        {"spaced out", "{ \"vectors\" : {\n  \"h1\" : \"" + h1 + "\" } ,\n \"model\" : \"" + kModel.toUtf8() + "\" }\n", true, 1},
        {"another member", "{\"model\":\"m\",\"extra\":[1,2],\"vectors\":{\"h1\":\"" + h1 + "\"}}", true, 1},
        {"escaped key", "{\"model\":\"m\",\"vectors\":{\"h\\u0031\":\"" + h1 + "\"}}", true, 1},
        {"a vector that is no string", "{\"model\":\"m\",\"vectors\":{\"h1\":5}}", false, 0},
        {"not Base64", "{\"model\":\"m\",\"vectors\":{\"h1\":\"***\"}}", false, 0},
        {"cut short", own.left(own.size() - 3), false, 0},
        {"empty object", "{}", false, 0},
        {"a repeated key keeps its last value", "{\"model\":\"m\",\"vectors\":{\"h1\":\"AAAAAAAA\",\"h1\":\"" + h1 + "\"}}", true, 1},
        {"a repeated key whose last value is no vector", "{\"model\":\"m\",\"vectors\":{\"h1\":\"" + h1 + "\",\"h1\":\"AAAAAAAA\"}}", true, 0},
        {"a control character in a key", "{\"model\":\"m\",\"vectors\":{\"h\x01\":\"" + h1 + "\"}}", false, 0},
        {"a key that is not UTF-8", "{\"model\":\"m\",\"vectors\":{\"h1\xff\":\"" + h1 + "\"}}", false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto file = ClipEmbeddingIndex::decodeFile(row.text);
        ASSERT_EQ(file.has_value(), row.readable);
        if (!file) continue;
        EXPECT_EQ(file->vectors.size(), row.vectors);
        EXPECT_EQ(file->vectors.value(QStringLiteral("h1")), (row.vectors ? ClipVector{1.0f, -2.0f} : ClipVector{}));
    }
    EXPECT_EQ(ClipEmbeddingIndex::decodeFile(own)->model, kModel);
    EXPECT_EQ(ClipEmbeddingIndex::decodeFile(own)->vectors, stored);
}

// The file's Base64 is decoded by a table of its own; any text, written by us or not, must read
// as Qt's decoder reads it.
TEST(EmbeddingFile, DecodesBase64AsQtDoes) {
    std::mt19937 random(11);
    const QByteArray noise = "AZaz09+/=-_ *\\";
    for (int round = 0; round < 3000; ++round) {
        QByteArray raw(qsizetype(random() % 14), Qt::Uninitialized);
        for (char& c : raw) c = char(random());
        QByteArray text = raw.toBase64(random() % 4 == 0 ? QByteArray::OmitTrailingEquals : QByteArray::Base64Encoding);
        for (int n = int(random() % 3); n > 0 && !text.isEmpty() && random() % 2; --n)
            text[qsizetype(random() % text.size())] = noise[qsizetype(random() % noise.size())];
        if (text.contains('\\')) text.replace("\\", "\\/");
        SCOPED_TRACE(text.toStdString());
        const auto qt = QByteArray::fromBase64Encoding(QByteArray(text).replace("\\/", "/"),
                                                       QByteArray::AbortOnBase64DecodingErrors);
        const auto file = ClipEmbeddingIndex::decodeFile("{\"model\":\"m\",\"vectors\":{\"h\":\"" + text + "\"}}");
        ASSERT_EQ(file.has_value(), bool(qt));
        if (!file) continue;
        const auto expected = ClipEmbeddingIndex::floats(*qt);
        EXPECT_EQ(file->vectors.contains(QStringLiteral("h")), expected.has_value());
        if (expected) EXPECT_EQ(ClipEmbeddingIndex::bytes(file->vectors.value(QStringLiteral("h"))), *qt);  // NaN-safe
    }
}
