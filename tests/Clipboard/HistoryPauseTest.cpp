#include "Clipboard/HistoryPause.h"
#include "Clipboard/HistoryPauseDuration.h"
#include "Base/JsonUtil.h"
#include "Base/UTC.h"

#include <gtest/gtest.h>

namespace {
const QDateTime kNow = QDateTime(QDate(2026, 3, 1), QTime(9, 0), kUTC);
}

TEST(HistoryPause, DecodesTheStoredNumber) {
    EXPECT_EQ(HistoryPause::decode(-1, kNow), HistoryPause{});
    EXPECT_FALSE(HistoryPause::decode(0, kNow));
    EXPECT_FALSE(HistoryPause::decode(-5, kNow));
    EXPECT_FALSE(HistoryPause::decode(JsonUtil::toReferenceSeconds(kNow) - 1, kNow));
    EXPECT_FALSE(HistoryPause::decode(JsonUtil::toReferenceSeconds(kNow), kNow));
    const auto soon = HistoryPause::decode(JsonUtil::toReferenceSeconds(kNow) + 1, kNow);
    ASSERT_TRUE(soon && soon->resumeAt);
    EXPECT_EQ(*soon->resumeAt, kNow.addSecs(1));
    EXPECT_DOUBLE_EQ(soon->storedValue(), JsonUtil::toReferenceSeconds(kNow) + 1);
}

TEST(HistoryPause, RemainingAndBannerTexts) {
    struct Case {
        qint64 msLeft;
        const char* remaining;  // nullptr: none
    } cases[] = {
        {30000, "1 min left"},
        {600000, "10 min left"},
        {(59 * 60 + 30) * 1000, "1 hr left"},
        {90 * 60000, "1 hr 30 min left"},
        {125 * 60000, "2 hr 5 min left"},
        {3 * 3600000, "3 hr left"},
        {61 * 60000 - 1000, "1 hr 1 min left"},
        {0, nullptr},
        {-1000, nullptr},
    };
    for (const auto& c : cases) {
        const HistoryPause p{kNow.addMSecs(c.msLeft)};
        const auto r = p.remainingDescription(kNow);
        if (!c.remaining) {
            EXPECT_FALSE(r) << c.msLeft;
            EXPECT_EQ(p.bannerDescription(kNow), QStringLiteral("History Paused \u2014 new copies aren\u2019t being saved."));
        } else {
            EXPECT_EQ(r, QString::fromUtf8(c.remaining)) << c.msLeft;
            EXPECT_EQ(p.bannerDescription(kNow),
                      QStringLiteral("History Paused (%1) \u2014 new copies aren\u2019t being saved.").arg(*r));
        }
    }
    EXPECT_EQ(HistoryPause{}.bannerDescription(kNow), QStringLiteral("History Paused \u2014 new copies aren\u2019t being saved."));
}

TEST(HistoryPauseDuration, ChoicesAndTheirPauses) {
    QStringList raws;
    for (auto d : HistoryPauseDuration::allCases()) raws << d.rawValue();
    EXPECT_EQ(raws, (QStringList{"tenMinutes", "thirtyMinutes", "oneHour", "untilResumed"}));
    EXPECT_FALSE(HistoryPauseDuration::fromRawValue(QStringLiteral("TenMinutes")));
    EXPECT_EQ(HistoryPauseDuration::fromRawValue(QStringLiteral("oneHour"))->pauseStartingAt(kNow).resumeAt, kNow.addSecs(3600));
    EXPECT_FALSE(HistoryPauseDuration(HistoryPauseDuration::untilResumed).pauseStartingAt(kNow).resumeAt);
}
