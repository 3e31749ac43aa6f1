#include "Base/CancellationToken.h"
#include "Actions/EngineLoop.h"
#include "Providers/NetworkError.h"
#include "Providers/ProviderError.h"
#include "support/FakeProvider.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

namespace {


std::exception_ptr failure(std::exception_ptr e) { return e; }
std::exception_ptr networkDown() {
    return std::make_exception_ptr(NetworkError(NetworkError::Kind::connectionFailed, QStringLiteral("Connection refused")));
}
std::exception_ptr cancelled() { return std::make_exception_ptr(CancelledError{}); }

std::optional<QString> run(const std::vector<std::shared_ptr<FakeProvider>>& engines,
                           CancellationToken token = CancellationToken::none()) {
    EngineList chain(engines.begin(), engines.end());
    return testing_support::waitFor(EngineLoop::complete(chain, QStringLiteral("Be brief."), QStringLiteral("Name a colour."), 0.4, token));
}

TEST(EngineLoopComplete, FirstUsableEngineWinsAndLaterOnesAreNotAsked) {
    auto first = FakeProvider::make(QStringLiteral("a"), {QStringLiteral("Bl"), QStringLiteral("  Blue\n")});
    auto second = FakeProvider::make(QStringLiteral("b"), {QStringLiteral("Red")});
    EXPECT_EQ(run({first, second}), QStringLiteral("Blue"));
    EXPECT_EQ(second->counters().availabilityCalls, 0);
    const TransformRequest& r = first->counters().lastRequest;
    EXPECT_EQ(r.instructions, QStringLiteral("Be brief."));
    EXPECT_EQ(r.prompt, QStringLiteral("Name a colour."));
    EXPECT_EQ(r.temperature, 0.4);
}

TEST(EngineLoopComplete, SkipsEnginesThatCannotGiveUsableText) {
    struct Case {
        const char* what;
        std::shared_ptr<FakeProvider> first;
    };
    const std::vector<Case> cases = {
        {"unavailable", FakeProvider::make("a", {"never"}, nullptr, ProviderAvailability::unavailable("not running"))},
        {"network failure", FakeProvider::make("a", {"partial"}, networkDown())},
        {"engine failure", FakeProvider::make("a", {}, failure(std::make_exception_ptr(ProviderError("declined"))))},
        {"no elements", FakeProvider::make("a", {})},
        {"only white space", FakeProvider::make("a", {" ", " \n\t "})},
        {"only reasoning", FakeProvider::make("a", {"<think>", "<think>pondering</think>\n  "})},
        {"refusal", FakeProvider::make("a", {"I'm sorry, but I can't help with that."})},
    };
    for (const Case& c : cases) {
        auto second = FakeProvider::make("b", {"<think>hmm</think>Green"});
        EXPECT_EQ(run({c.first, second}), QStringLiteral("Green")) << c.what;
        EXPECT_EQ(second->counters().transformCalls, 1) << c.what;
    }
}

TEST(EngineLoopComplete, UnavailableEnginesAreNeverAskedToTransform) {
    auto a = FakeProvider::make("a", {"x"}, nullptr, ProviderAvailability::unavailable("not downloaded"));
    auto b = FakeProvider::make("b", {"y"}, nullptr, ProviderAvailability::unavailable("not running"));
    EXPECT_EQ(run({a, b}), std::nullopt);
    EXPECT_EQ(a->counters().transformCalls + b->counters().transformCalls, 0);
    EXPECT_EQ(a->counters().availabilityCalls, 1);
}

TEST(EngineLoopComplete, RefusalFromTheLastEngineGivesNothing) {
    auto a = FakeProvider::make("a", {}, networkDown());
    auto b = FakeProvider::make("b", {"I cannot help with that request."});
    EXPECT_EQ(run({a, b}), std::nullopt);
}

TEST(EngineLoopComplete, CancellationEndsAtOnceWithoutAskingFurtherEngines) {
    auto a = FakeProvider::make("a", {"par"}, cancelled());
    auto b = FakeProvider::make("b", {"Blue"});
    EXPECT_EQ(run({a, b}), std::nullopt);
    EXPECT_EQ(b->counters().availabilityCalls, 0);

    // A token cancelled before the run asks nobody.
    CancellationToken token;
    token.cancel();
    auto c = FakeProvider::make("c", {"Blue"});
    EXPECT_EQ(run({c}, token), std::nullopt);
    EXPECT_EQ(c->counters().availabilityCalls, 0);
}

}  // namespace

namespace {

TEST(EngineLoopComplete, CodeFenceIsKeptUnlessTheCallerAsksToUnwrapIt) {
    struct Case {
        EngineLoop::Fence fence;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {EngineLoop::Fence::keep, "```\nBlue\n```"},
        {EngineLoop::Fence::unwrap, "Blue"},
    };
    for (const Case& c : cases) {
        auto engine = FakeProvider::make("a", {"  ```\nBlue\n```\n"});
        const EngineList chain{engine};
        EXPECT_EQ(testing_support::waitFor(EngineLoop::complete(chain, QStringLiteral("Be brief."),
                                                                QStringLiteral("Name a colour."), std::nullopt,
                                                                CancellationToken::none(), c.fence)),
                  QString::fromUtf8(c.expected))
            << c.expected;
    }
}

}  // namespace
