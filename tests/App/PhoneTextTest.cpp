// Text from the phone through the coordinator, as the user sees it: the history and the
// files in the phone's outbox.
#include "App/CoordinatorFixture.h"

#include "Actions/ActionExecutor.h"
#include "Base/AtomicFile.h"
#include "Platform/Logger.h"
#include "support/FakeCloudFolder.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

QStringList sessionLinesWith(const QStringList& needles) {
    QStringList out;
    for (const QString& line : Logger::sessionLines())
        for (const QString& n : needles)
            if (line.contains(n)) out << n;
    return out;
}

struct PhoneFixture : CoordinatorFixture {
    QTemporaryDir home;
    FakeCloudFolder cloud{home.path()};
    PhoneFixture() {
        cloudFolder = &cloud;
        defaults->set(QStringLiteral("phoneSyncEnabled"), true);
    }
    ~PhoneFixture() {
        coordinator.reset();
    }
    QString outbox() const { return QDir(home.path()).filePath(QStringLiteral("Quillory Sync/From Mac")); }
    QStringList outboxFiles() const { return QDir(outbox()).entryList(QDir::Files, QDir::Name); }
    const ClipItem* clip(const QString& text) const {
        for (const ClipItem& c : store->items())
            if (c.content.asText() && c.content.asText()->plain == text) return &c;
        return nullptr;
    }
};

}  // namespace

TEST(PhoneTextTest, ARunnableActionRecordsTheTextItsResultAndPublishesIt) {
    PhoneFixture f;
    AppCoordinator& c = f.started();
    EXPECT_TRUE(c.phoneTextRoad().handlePhoneText(QStringLiteral("teh cat sat")));
    ASSERT_TRUE(testing_support::spinUntil([&] { return f.clip(QStringLiteral("The cat sat.")); }, 5000));
    const ClipItem* text = f.clip(QStringLiteral("teh cat sat"));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->sourceApp, QStringLiteral("iPhone"));
    EXPECT_FALSE(text->sourceBundleID);
    const ClipItem* result = f.clip(QStringLiteral("The cat sat."));
    EXPECT_EQ(result->sourceApp, QStringLiteral("Fix (iPhone)"));
    EXPECT_EQ(result->sourceBundleID, ClipItem::ownBundleID());

    const QString stamp = f.clock.now().toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"));
    ASSERT_EQ(f.outboxFiles(), QStringList{stamp + QStringLiteral(" — Fix — The cat sat..txt")});
    EXPECT_EQ(AtomicFile::read(QDir(f.outbox()).filePath(f.outboxFiles().first())), QByteArray("The cat sat."));
    EXPECT_FALSE(f.popupShows());
}

TEST(PhoneTextTest, TextsRunOneAtATimeInTheOrderTheyCame) {
    PhoneFixture f;
    AppCoordinator& c = f.started();
    const int before = sessionLinesWith({QStringLiteral("Phone sync: running Fix")}).size();
    c.phoneTextRoad().handlePhoneText(QStringLiteral("teh cat sat"));
    c.phoneTextRoad().handlePhoneText(QStringLiteral("a dgo ran"));
    ASSERT_TRUE(testing_support::spinUntil([&] { return f.outboxFiles().size() == 2; }, 5000));
    const QStringList order = sessionLinesWith({QStringLiteral("Phone sync: running Fix"), QStringLiteral("Published 12 chars to phone (Fix)")});
    ASSERT_GE(order.size(), 4);
    EXPECT_EQ(order.mid(order.size() - 4),
              (QStringList{"Phone sync: running Fix", "Published 12 chars to phone (Fix)", "Phone sync: running Fix",
                           "Published 12 chars to phone (Fix)"}));
    EXPECT_EQ(sessionLinesWith({QStringLiteral("Phone sync: running Fix")}).size() - before, 2);
}

TEST(PhoneTextTest, AMissingOrBlockedActionIsLoggedAndOnlyTheTextIsKept) {
    PhoneFixture f;
    AppCoordinator& c = f.started();
    f.defaults->set(QStringLiteral("phoneSyncAutoActionID"), QStringLiteral("custom-gone"));
    EXPECT_TRUE(c.phoneTextRoad().handlePhoneText(QStringLiteral("first text")));
    f.defaults->set(QStringLiteral("phoneSyncAutoActionID"), QStringLiteral("translate"));
    EXPECT_TRUE(c.phoneTextRoad().handlePhoneText(QStringLiteral("second text")));
    testing_support::drainEvents();
    EXPECT_FALSE(sessionLinesWith({QStringLiteral("Phone sync: chosen action custom-gone not found")}).isEmpty());
    EXPECT_FALSE(sessionLinesWith({QStringLiteral("Phone sync: Translate needs a language choice — it can’t run on "
                                                  "text from your iPhone. Pick another action in Settings → iPhone Sync.")})
                     .isEmpty());
    EXPECT_EQ(f.store->items().size(), 2);
    EXPECT_TRUE(f.outboxFiles().isEmpty());

    // With history recording off and no action to take it, the text is not kept.
    f.store->setEnabled(false);
    EXPECT_FALSE(c.phoneTextRoad().handlePhoneText(QStringLiteral("third text")));
}

TEST(PhoneTextTest, PopupResultsReachThePhoneOnlyWhilePhoneSyncIsOn) {
    PhoneFixture f;
    AppCoordinator& c = f.started();
    Q_EMIT c.executor().resultDelivered(QStringLiteral("Bonjour"), QStringLiteral("Translate"));
    const QString stamp = f.clock.now().toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"));
    EXPECT_EQ(f.outboxFiles(), QStringList{stamp + QStringLiteral(" — Translate — Bonjour.txt")});
    f.defaults->set(QStringLiteral("phoneSyncEnabled"), false);
    Q_EMIT c.executor().resultDelivered(QStringLiteral("Hallo"), QStringLiteral("Translate"));
    EXPECT_EQ(f.outboxFiles().size(), 1);
}
