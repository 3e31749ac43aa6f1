#include "Actions/EngineLoop.h"
#include "ActionsTestSupport.h"
#include "Base/CancellationToken.h"
#include "support/FakeProvider.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

std::shared_ptr<FakeProvider> ready(const char* id) { return FakeProvider::make(QString::fromLatin1(id), {}); }
std::shared_ptr<FakeProvider> missing(const char* id, const char* why) {
    return FakeProvider::make(QString::fromLatin1(id), {}, nullptr,
                              ProviderAvailability::unavailable(QString::fromLatin1(why)));
}

// Walks `engines`, recording whose turn it was; `decide` answers each turn.
struct Walk {
    QStringList turns;
    bool finished = false;
    QList<FailureMessage::Engine> unavailable;

    Walk(const std::vector<std::shared_ptr<FakeProvider>>& engines,
         std::function<EngineLoop::Turn(const QString& id)> decide, CancellationToken token = CancellationToken()) {
        EngineLoop loop(EngineList(engines.begin(), engines.end()), token);
        finished = testing_support::waitFor(loop.walk([this, decide](LLMProviderPtr engine) -> QCoro::Task<EngineLoop::Turn> {
            turns << engine->id();
            co_return decide(engine->id());
        }));
        unavailable = loop.unavailable();
    }
};

}  // namespace

TEST(EngineLoopWalk, GivesAvailableEnginesTheirTurnsInOrderUntilOneIsDone) {
    const auto a = missing("a", "not downloaded");
    const auto b = ready("b");
    const auto c = ready("c");
    const auto d = ready("d");
    const Walk walk({a, b, c, d}, [](const QString& id) { return id == "c" ? EngineLoop::Turn::done : EngineLoop::Turn::next; });
    EXPECT_TRUE(walk.finished);
    EXPECT_EQ(walk.turns, (QStringList{"b", "c"}));
    // The engine after the one that finished is not even asked whether it is there.
    EXPECT_EQ(d->counters().availabilityCalls, 0);
    ASSERT_EQ(walk.unavailable.size(), 1);
    EXPECT_EQ(walk.unavailable.first().reason, QStringLiteral("not downloaded"));
}

TEST(EngineLoopWalk, EndsUnfinishedWhenTheEnginesAreUsedUp) {
    const struct {
        const char* name;
        std::vector<std::shared_ptr<FakeProvider>> engines;
        QStringList turns;
    } rows[] = {
        {"no engines", {}, {}},
        {"none available", {missing("a", "not running"), missing("b", "not running")}, {}},
        {"every turn passes", {ready("a"), missing("b", "not running"), ready("c")}, {"a", "c"}},
    };
    for (const auto& row : rows) {
        const Walk walk(row.engines, [](const QString&) { return EngineLoop::Turn::next; });
        EXPECT_FALSE(walk.finished) << row.name;
        EXPECT_EQ(walk.turns, row.turns) << row.name;
    }
}

TEST(EngineLoopWalk, ACancelledRunGivesNoFurtherTurns) {
    CancellationToken token;
    const auto b = ready("b");
    const Walk walk({ready("a"), b},
                    [token](const QString&) {
                        token.cancel();
                        return EngineLoop::Turn::next;
                    },
                    token);
    EXPECT_FALSE(walk.finished);
    EXPECT_EQ(walk.turns, QStringList{"a"});
    EXPECT_EQ(b->counters().availabilityCalls, 0);
}
