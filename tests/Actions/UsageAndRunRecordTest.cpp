#include "Actions/ActionUsage.h"
#include "Actions/FailureRecorder.h"
#include "Actions/RunRecord.h"
#include "Platform/UserDefaults.h"

#include "support/ManualClock.h"

#include "ActionsTestSupport.h"
#include "Base/UTC.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

class UsageTest : public ::testing::Test {
protected:
    UserDefaults defaults;
};

}  // namespace

TEST_F(UsageTest, CountsStartsPerKey) {
    const QString seq = QStringLiteral("sequence-6F1C2E0A-0000-4000-8000-000000000001");
    ActionUsage::record("fix", defaults);
    ActionUsage::record("fix", defaults);
    ActionUsage::record(seq, defaults);
    const auto stored = defaults.dictionary("actionUsageCounts");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), 2);
    EXPECT_EQ(stored->value("fix").toLongLong(), 2);
    EXPECT_EQ(stored->value("fix").typeId(), QMetaType::LongLong);
    EXPECT_EQ(ActionUsage::count(seq, defaults), 1);
    EXPECT_EQ(ActionUsage::count("never", defaults), 0);
    ActionUsage::clear("fix", defaults);
    EXPECT_EQ(ActionUsage::count("fix", defaults), 0);
    EXPECT_EQ(ActionUsage::count(seq, defaults), 1);
}

TEST_F(UsageTest, ClearOfAnAbsentKeyDoesNotWrite) {
    ActionUsage::record("fix", defaults);
    QSignalSpy spy(&defaults, &UserDefaults::valueChanged);
    ActionUsage::clear("organize", defaults);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(ActionUsage::count("fix", defaults), 1);
}

TEST_F(UsageTest, AStoredValueOfTheWrongShapeIsReplaced) {
    defaults.set("actionUsageCounts", QVariantMap{{"fix", QStringLiteral("many")}, {"organize", 4}});
    EXPECT_EQ(ActionUsage::count("organize", defaults), 0);
    ActionUsage::clear("organize", defaults);  // nothing usable: no write
    EXPECT_EQ(defaults.dictionary("actionUsageCounts")->size(), 2);
    ActionUsage::record("translate", defaults);
    EXPECT_EQ(*defaults.dictionary("actionUsageCounts"), (QVariantMap{{"translate", qint64(1)}}));

    defaults.set("actionUsageCounts", QStringLiteral("not a dictionary"));
    ActionUsage::record("fix", defaults);
    EXPECT_EQ(ActionUsage::count("fix", defaults), 1);
}

TEST_F(UsageTest, RunRecordStampsTheUTCTimeAndReplacesTheLine) {
    ManualClock clock(QDateTime(QDate(2025, 1, 31), QTime(9, 5, 0, 250), kUTC).toOffsetFromUtc(3600));  // 10:05:00.250+01:00
    RunRecord::stamp(QString::fromUtf8("Fix via Ollama (12 chars in \u2192 13 out)"), clock, defaults);
    EXPECT_EQ(defaults.string("lastRun"), QString::fromUtf8("2025-01-31T09:05:00Z Fix via Ollama (12 chars in \u2192 13 out)"));
    clock.advance(61);
    RunRecord::stamp(QString::fromUtf8("FAILED Fix \u2014 no AI engine is available"), clock, defaults);
    EXPECT_EQ(defaults.string("lastRun"), QString::fromUtf8("2025-01-31T09:06:01Z FAILED Fix \u2014 no AI engine is available"));
}

TEST_F(UsageTest, FailureRecordKeepsTheLineStampsTheRunAndShowsOnlyTheMessage) {
    ManualClock clock(QDateTime(QDate(2025, 1, 31), QTime(9, 5), kUTC));
    FailureRecorder recorder(clock, defaults);
    EXPECT_FALSE(recorder.lastFailure());

    QStringList shown;
    recorder.recordFailure("Clipboard changed during generation \u2014 result discarded", "Fix",
                           [&](const QString& m) { shown << m; });
    EXPECT_EQ(recorder.lastFailure(), QString::fromUtf8("Fix \u2014 Clipboard changed during generation \u2014 result discarded"));
    EXPECT_EQ(defaults.string("lastRun"),
              QString::fromUtf8("2025-01-31T09:05:00Z FAILED Fix \u2014 Clipboard changed during generation \u2014 result discarded"));
    EXPECT_EQ(shown, (QStringList{QString::fromUtf8("Clipboard changed during generation \u2014 result discarded")}));

    // Without a popup the records are still kept, and each replaces the last.
    clock.advance(5);
    recorder.recordFailure("no AI engine is available", QString::fromUtf8("Translate \u2192 German"));
    EXPECT_EQ(recorder.lastFailure(), QString::fromUtf8("Translate \u2192 German \u2014 no AI engine is available"));
    EXPECT_EQ(defaults.string("lastRun"),
              QString::fromUtf8("2025-01-31T09:05:05Z FAILED Translate \u2192 German \u2014 no AI engine is available"));
    EXPECT_EQ(shown.size(), 1);
}
