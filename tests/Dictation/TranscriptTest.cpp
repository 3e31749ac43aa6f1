#include "Dictation/TranscriptArchive.h"
#include "Dictation/TranscriptBuilder.h"
#include "Base/UTC.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace {
const QDateTime kStart(QDate(2025, 3, 4), QTime(9, 15, 2), kUTC);
QDateTime later(double seconds) { return kStart.addMSecs(qint64(seconds * 1000)); }
}  // namespace

TEST(TranscriptBuilder, Joined) {
    struct Case {
        QString first, second, expected;
    };
    const std::vector<Case> cases{
        {"", "b", "b"},          {"a", "", "a"},         {"a", "b", "a b"},
        {"a ", "b", "a b"},      {"a", " b", "a b"},     {"a\n", "b", "a\nb"},
        {"a\u3000", "b", "a\u3000b"},  // other Unicode white space counts too
        {"", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TranscriptBuilder::joined(c.first, c.second), c.expected)
            << c.first.toStdString() << "|" << c.second.toStdString();
}

TEST(TranscriptBuilder, Finish) {
    {
        const TranscriptBuilder empty;
        const auto t = empty.finish(kStart, later(2));
        EXPECT_EQ(t.text, "");
        EXPECT_TRUE(t.words.isEmpty());
        EXPECT_EQ(t.duration, 2.0);
        EXPECT_EQ(t.startedAt, kStart);
    }
    {
        TranscriptBuilder b;
        b.addFinal("hello there", {{"hello", 0.1, 0.3}, {"there", 0.5, 0.3}});
        b.setVolatile("general ");
        const auto t = b.finish(kStart, later(3));
        EXPECT_EQ(t.text, "hello there general");  // the pending partial counts, trimmed
        EXPECT_EQ(t.words.size(), 2);
        EXPECT_EQ(b.finish(kStart, later(3)), t);  // finishing twice changes nothing
        EXPECT_EQ(b.finish(kStart, kStart.addSecs(-5)).duration, 0.0);  // the end before the start
    }
    {
        // A heard phrase split across two final results is still replaced.
        TranscriptBuilder b(QList<DictationLexicon::Rule>{{"new york", "New York City"}});
        b.addFinal("i moved to new", {});
        b.addFinal("york", {});
        EXPECT_EQ(b.finish(kStart, later(1)).text, "i moved to New York City");
    }
}

TEST(TranscriptBuilder, TakeSegmentLeavesThePartialForTheNext) {
    TranscriptBuilder b(QList<DictationLexicon::Rule>{{"abc", "ABC"}});
    b.addFinal(" first abc ", {{"first", 0, 0.5}});
    b.setVolatile("pending");
    const auto segment = b.takeSegment(kStart, later(2.5));
    EXPECT_EQ(segment.text, "first ABC");
    EXPECT_EQ(segment.words, (QList<TranscriptWord>{{"first", 0, 0.5}}));
    EXPECT_EQ(segment.duration, 2.5);
    EXPECT_EQ(b.finalizedText, "");
    EXPECT_TRUE(b.words.isEmpty());
    EXPECT_EQ(b.volatileText, "pending");
    b.addFinal("pending words", {{"pending", 3, 0.4}});
    EXPECT_EQ(b.takeSegment(later(2.5), later(5)).text, "pending words");
    EXPECT_EQ(b.liveText(), "");
}

TEST(TranscriptArchive, WritesTheDocumentByteForByte) {
    DictationTranscript t;
    t.text = "hi";
    t.startedAt = kStart.addMSecs(400);  // fractions of a second are not written
    t.duration = 1.5;
    EXPECT_EQ(TranscriptArchive::data(t),
              QByteArray("{\n"
                         "  \"duration\": 1.5,\n"
                         "  \"startedAt\": \"2025-03-04T09:15:02Z\",\n"
                         "  \"text\": \"hi\",\n"
                         "  \"words\": []\n"
                         "}"));
    t.words = {{"hi", 0.25, 0.5}};
    t.startedAt = QDateTime(QDate(2025, 3, 4), QTime(10, 15, 2), QTimeZone(3600));
    EXPECT_EQ(TranscriptArchive::data(t),
              QByteArray("{\n"
                         "  \"duration\": 1.5,\n"
                         "  \"startedAt\": \"2025-03-04T09:15:02Z\",\n"
                         "  \"text\": \"hi\",\n"
                         "  \"words\": [\n"
                         "    {\n"
                         "      \"duration\": 0.5,\n"
                         "      \"start\": 0.25,\n"
                         "      \"text\": \"hi\"\n"
                         "    }\n"
                         "  ]\n"
                         "}"));
}

TEST(TranscriptArchive, DecodesItsOwnDocumentAndRefusesBrokenOnes) {
    DictationTranscript t;
    t.text = "Grüße aus Köln";
    t.words = {{"Grüße", 0.1, 0.4}, {"Köln", 1.0, 0.3}};
    t.startedAt = kStart;
    t.duration = 2;
    const auto back = TranscriptArchive::decode(TranscriptArchive::data(t));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, t);

    const std::vector<std::pair<const char*, QByteArray>> broken{
        {"missing words", R"({"duration":1,"startedAt":"2025-03-04T09:15:02Z","text":"hi"})"},
        {"missing text", R"({"duration":1,"startedAt":"2025-03-04T09:15:02Z","words":[]})"},
        {"duration as text", R"({"duration":"1","startedAt":"2025-03-04T09:15:02Z","text":"hi","words":[]})"},
        {"date not a date", R"({"duration":1,"startedAt":"yesterday","text":"hi","words":[]})"},
        {"word without start", R"({"duration":1,"startedAt":"2025-03-04T09:15:02Z","text":"hi","words":[{"text":"hi","duration":1}]})"},
        {"words not a list", R"({"duration":1,"startedAt":"2025-03-04T09:15:02Z","text":"hi","words":{}})"},
        {"not JSON", "{"},
    };
    for (const auto& [name, bytes] : broken) {
        QString why;
        EXPECT_FALSE(TranscriptArchive::decode(bytes, &why)) << name;
        EXPECT_FALSE(why.isEmpty()) << name;
    }
}
