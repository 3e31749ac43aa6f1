#include "Dictation/DictationController.h"
#include "Dictation/DictationSetupTrace.h"
#include "Dictation/DictationWarmup.h"
#include "Platform/Logger.h"
#include "support/EventLoopUtil.h"
#include "support/FakeSpeechEngine.h"
#include "support/WaitFor.h"

#include <QCoreApplication>
#include <QEvent>

#include <gtest/gtest.h>


using Step = DictationSetupTrace::Step;
using Entry = DictationSetupTrace::Entry;

TEST(DictationSetupTrace, Summary) {
    struct Case {
        DictationSetupTrace trace;
        QString expected;
    };
    const std::vector<Case> cases{
        {{{{Step::locale, 0, true}, {Step::installed, 0.012, false}, {Step::format, 0.005, false}}, 0.8123},
         QStringLiteral("elapsed 812ms (steps 17ms) — locale 0ms (cached), installed 12ms, format 5ms")},
        {{{}, std::nullopt}, QStringLiteral("no steps recorded")},
        {{{}, 1.5}, QStringLiteral("no steps recorded")},
        {{{{Step::permission, 0.0004, false}, {Step::context, 0.0004, false}, {Step::analyzer, 0.0004, false}}, std::nullopt},
         QStringLiteral("total 1ms — permission 0ms, context 0ms, analyzer 0ms")},
        {{{{Step::microphone, 0.0005, false}, {Step::assets, 0.0004999, false}}, std::nullopt},
         QStringLiteral("total 1ms — microphone 1ms, assets 0ms")},
    };
    for (const Case& c : cases) EXPECT_EQ(c.trace.summary(), c.expected);
    EXPECT_EQ(DictationSetupTrace::ms(0.0005), "1ms");
    EXPECT_EQ(DictationSetupTrace::ms(0.0004999), "0ms");
    DictationSetupTrace t;
    t.measured(Step::locale, 5.0, 4.0);  // a clock reading that went backwards
    EXPECT_EQ(t.entries.first().seconds, 0.0);
}

namespace {
// Runs a task in the background and keeps its result.
template <typename T>
QCoro::Task<> keepResult(QCoro::Task<T> task, std::optional<T>& out) {
    out = co_await task;
}

struct WarmupFixture {
    FakeSpeechEngine engine;
    double uptime = 1000;  // moved by hand
    std::unique_ptr<DictationWarmup> warmup = std::make_unique<DictationWarmup>(engine, [this] { return uptime; });
    WarmupFixture() {
        warmup->currentLocale = [] { return QStringLiteral("en-US"); };
    }
    DictationWarmup::Outcome prepare(bool allowDownload, DictationSetupTrace& trace,
                                     std::function<void(const QString&)> onDownloadStart = {}) {
        return testing_support::waitFor(warmup->prepare(allowDownload, trace, std::move(onDownloadStart)));
    }
};

std::vector<std::pair<Step, bool>> stepsOf(const DictationSetupTrace& t) {
    std::vector<std::pair<Step, bool>> out;
    for (const Entry& e : t.entries) out.emplace_back(e.step, e.cached);
    return out;
}
}  // namespace

TEST(DictationWarmup, SecondPreparationIsAllCachedWithANewTranscriber) {
    WarmupFixture f;
    DictationSetupTrace first, second;
    const auto a = f.prepare(true, first);
    ASSERT_TRUE(a.prepared);
    EXPECT_EQ(stepsOf(first), (std::vector<std::pair<Step, bool>>{
                                  {Step::locale, false}, {Step::installed, false}, {Step::assets, false}, {Step::format, false}}));
    EXPECT_TRUE(f.warmup->isReady());
    const auto b = f.prepare(true, second);
    ASSERT_TRUE(b.prepared);
    EXPECT_EQ(second.entries, (QList<Entry>{{Step::locale, 0, true}, {Step::installed, 0, true}, {Step::assets, 0, true},
                                            {Step::format, 0, true}}));
    EXPECT_NE(a.prepared->transcriber, b.prepared->transcriber);
    EXPECT_EQ(b.prepared->locale, "en-US");
    EXPECT_EQ(b.prepared->format, (PcmFormat{16000, 1, PcmFormat::Sample::int16}));
    EXPECT_EQ(f.engine.calls.value("supported"), 1);
    EXPECT_EQ(f.engine.calls.value("request"), 1);
}

TEST(DictationWarmup, StepsAreTimedOnTheInjectedUptime) {
    WarmupFixture f;
    f.engine.gates.hold("installed");
    DictationSetupTrace trace;
    std::optional<DictationWarmup::Outcome> outcome;
    auto task = keepResult(f.warmup->prepare(true, trace, {}), outcome);
    f.uptime += 0.012;
    f.engine.gates.release("installed");
    testing_support::spinUntil([&] { return outcome.has_value(); }, 5000);
    ASSERT_GE(trace.entries.size(), 2);
    EXPECT_EQ(trace.entries[1].step, Step::installed);
    EXPECT_NEAR(trace.entries[1].seconds, 0.012, 1e-9);
    EXPECT_FALSE(trace.entries[1].cached);
}

TEST(DictationWarmup, WithoutDownloadAMissingModelSkipsTheAssets) {
    WarmupFixture f;
    f.engine.installed = {};
    DictationSetupTrace trace;
    const auto outcome = f.prepare(false, trace);
    ASSERT_TRUE(outcome.prepared);
    EXPECT_EQ(stepsOf(trace), (std::vector<std::pair<Step, bool>>{
                                  {Step::locale, false}, {Step::installed, false}, {Step::format, false}}));
    EXPECT_EQ(f.engine.calls.value("request"), 0);
    EXPECT_FALSE(f.warmup->isReady());
}

TEST(DictationWarmup, DownloadStartIsToldOnceBeforeTheDownload) {
    struct Case {
        const char* name;
        bool installed;
        bool installation;
        int expectedStarts;
        int expectedRuns;
    };
    const std::vector<Case> cases{
        {"missing model with a download", false, true, 1, 1},
        {"installed model with a request still runs it, untold", true, true, 0, 1},
        {"installed model with nothing to install", true, false, 0, 0},
    };
    for (const Case& c : cases) {
        WarmupFixture f;
        if (!c.installed) f.engine.installed = {};
        if (c.installation) f.engine.installation = std::make_shared<FakeSpeechInstallation>();
        std::vector<QString> starts;
        int runsAtStart = -1;
        DictationSetupTrace trace;
        const auto outcome = f.prepare(true, trace, [&](const QString& locale) {
            starts.push_back(locale);
            runsAtStart = f.engine.installation ? f.engine.installation->runs : 0;
        });
        ASSERT_TRUE(outcome.prepared) << c.name;
        EXPECT_EQ(int(starts.size()), c.expectedStarts) << c.name;
        if (!starts.empty()) {
            EXPECT_EQ(starts[0], "en-US");
            EXPECT_EQ(runsAtStart, 0) << c.name;  // told before the download ran
        }
        EXPECT_EQ(f.engine.installation ? f.engine.installation->runs : 0, c.expectedRuns) << c.name;
        EXPECT_TRUE(f.warmup->isReady()) << c.name;  // the locale is now the allocated and installed one
    }
}

TEST(DictationWarmup, FailuresAndTheirTexts) {
    {
        WarmupFixture f;
        f.engine.supported = {};
        DictationSetupTrace trace;
        const auto outcome = f.prepare(true, trace);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->errorDescription(), "On-device transcription isn't available on this computer");
        EXPECT_EQ(stepsOf(trace), (std::vector<std::pair<Step, bool>>{{Step::locale, false}}));
    }
    {
        WarmupFixture f;
        f.engine.installed = {};
        f.engine.requestError = QStringLiteral("This build can’t download speech models — install the Debian package pocketsphinx-en-us");
        DictationSetupTrace trace;
        const auto outcome = f.prepare(true, trace);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->errorDescription(),
                  "Couldn't get the speech model: This build can’t download speech models — install the Debian package "
                  "pocketsphinx-en-us");
        EXPECT_EQ(trace.entries.last().step, Step::assets);
    }
    {
        WarmupFixture f;
        f.engine.installed = {};
        f.engine.installation = std::make_shared<FakeSpeechInstallation>();
        f.engine.installation->error = QStringLiteral("the disk is full");
        DictationSetupTrace trace;
        const auto outcome = f.prepare(true, trace);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->errorDescription(), "Couldn't get the speech model: the disk is full");
        EXPECT_FALSE(f.warmup->isReady());
    }
    {
        WarmupFixture f;
        f.engine.format = std::nullopt;
        DictationSetupTrace trace;
        const auto outcome = f.prepare(true, trace);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->errorDescription(), "The speech engine didn't offer an audio format");
        EXPECT_EQ(trace.entries.last(), (Entry{Step::format, 0, false}));
    }
}

TEST(DictationWarmup, AnInvalidationMidwayCachesNothing) {
    WarmupFixture f;
    f.engine.gates.hold("installed");
    DictationSetupTrace trace;
    std::optional<DictationWarmup::Outcome> outcome;
    auto task = keepResult(f.warmup->prepare(true, trace, {}), outcome);
    f.warmup->invalidate(QStringLiteral("system language changed"));
    f.engine.gates.release("installed");
    testing_support::spinUntil([&] { return outcome.has_value(); }, 5000);
    ASSERT_TRUE(outcome && outcome->prepared);  // the preparation still answers
    EXPECT_FALSE(f.warmup->isReady());
    DictationSetupTrace again;
    f.prepare(true, again);
    EXPECT_EQ(stepsOf(again)[0], std::make_pair(Step::locale, false));  // nothing was cached
    EXPECT_EQ(f.engine.calls.value("supported"), 2);
}

TEST(DictationWarmup, PrewarmRunsOnceAtATimeAndNotWhenReady) {
    WarmupFixture f;
    f.engine.gates.hold("supported");
    f.warmup->prewarm();
    f.warmup->prewarm();
    EXPECT_TRUE(f.warmup->isPrewarming());
    EXPECT_EQ(f.engine.calls.value("supported"), 1);
    f.engine.gates.release("supported");
    testing_support::spinUntil([&] { return !f.warmup->isPrewarming(); }, 5000);
    EXPECT_TRUE(f.warmup->isReady());
    f.warmup->prewarm();
    EXPECT_FALSE(f.warmup->isPrewarming());
    EXPECT_EQ(f.engine.calls.value("supported"), 1);
    EXPECT_EQ(f.warmup->prewarmCount(), 3);
    const QStringList lines = Logger::sessionLines().filter(QStringLiteral("Dictation warm-up: elapsed"));
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.last().contains(QStringLiteral("locale 0ms, installed 0ms, assets 0ms, format 0ms ready=true")))
        << lines.last().toStdString();
}

TEST(DictationWarmup, ALanguageChangeInvalidatesAndWarmsUpAgain) {
    WarmupFixture f;
    DictationSetupTrace trace;
    f.prepare(true, trace);
    ASSERT_TRUE(f.warmup->isReady());
    f.warmup->currentLocale = [] { return QStringLiteral("de-AT"); };
    f.engine.supported = {"en-US", "de-DE"};
    f.engine.installed = {"en-US", "de-DE"};
    QEvent change(QEvent::LocaleChange);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &change);
    testing_support::spinUntil([&] { return f.warmup->prewarmCount() == 1 && !f.warmup->isPrewarming(); }, 5000);
    EXPECT_TRUE(f.warmup->isReady());
    EXPECT_EQ(testing_support::waitFor(f.warmup->locale()), QStringLiteral("de-DE"));
    EXPECT_TRUE(Logger::sessionLines().filter(QStringLiteral("Dictation warm-up invalidated: system language changed")).size() > 0);
}

TEST(DictationWarmup, ModelReports) {
    WarmupFixture f;
    DictationSetupTrace trace;
    f.prepare(true, trace);
    f.warmup->noteModelMissing(QStringLiteral("fr-FR"));  // not the cached one
    EXPECT_TRUE(f.warmup->isReady());
    f.warmup->noteModelMissing(QStringLiteral("en-US"));
    EXPECT_FALSE(f.warmup->isReady());

    WarmupFixture g;
    g.engine.gates.hold("format");
    g.warmup->noteModelInstalled(QStringLiteral("en-US"));
    // The locale is known at once, before the warm-up it started has finished.
    EXPECT_EQ(testing_support::waitFor(g.warmup->locale()), QStringLiteral("en-US"));
    EXPECT_EQ(g.engine.calls.value("supported"), 0);
    EXPECT_TRUE(g.warmup->isPrewarming());
    g.engine.gates.release("format");
    testing_support::spinUntil([&] { return !g.warmup->isPrewarming(); }, 5000);
    EXPECT_TRUE(g.warmup->isReady());
}
