#include "Clipboard/ClipboardWriter.h"
#include "Actions/ActionRegistry.h"
#include "Platform/UserDefaults.h"
#include "Popup/PopupPanelController.h"
#include "Services/ServicesProvider.h"
#include "support/FakePasteboard.h"
#include "support/PopupDoubles.h"
#include "support/FakeProvider.h"
#include "support/ManualClock.h"
#include "support/SignalListeners.h"
#include "support/WaitFor.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

using Outcome = ServicesProvider::Outcome;

class ServicesProviderTest : public ::testing::Test {
protected:

    void withPopup() {
        PopupPanelController::Environment env = popupDoubles(clock, defaults);
        env.pointerLocation = [] { return QPointF(400, 400); };
        env.screens = [] { return QList<PopupPlacement::Screen>{{QRectF(0, 0, 1600, 1000), QRectF(0, 0, 1600, 970)}}; };
        popup = std::make_unique<PopupPanelController>(std::move(env));
        hooks.popup = popup.get();
    }
    // A transform that answers after `delay` seconds of the manual clock.
    void scripted(std::optional<ServicesProvider::Result> result, double delay = 1) {
        hooks.transform = [this, result, delay](ServicesProvider::Job job, CancellationToken token,
                                                  ServicesProvider::Progress progress)
            -> QCoro::Task<std::optional<ServicesProvider::Result>> {
            jobs.append(job);
            if (progress) progress(QStringLiteral("partial"));
            if (!co_await clock.sleep(delay, &token)) co_return std::nullopt;
            co_return result;
        };
    }
    std::optional<Outcome> perform(std::optional<QString> text, std::optional<QString> userData) {
        std::optional<Outcome> got;
        provider().perform(text, userData, [&got, this](const Outcome& o) {
            got = o;
            busyWhenAnswered = provider().isBusy();
        });
        lastOutcome = &got;
        return got;
    }
    void advance(double seconds) {
        clock.advance(seconds);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    QString lastRun() { return defaults.string("lastRun").value_or(QString()); }

    UserDefaults defaults;
    ManualClock clock;
    FakePasteboard pasteboard;
    // The provider, built at its first use with the popup and the transform the test chose.
    ServicesProvider& provider() {
        if (!m_provider) m_provider = std::make_unique<ServicesProvider>(&clock, &defaults, &pasteboard, hooks);
        return *m_provider;
    }
    ServicesProvider::Hooks hooks;
    std::unique_ptr<PopupPanelController> popup;
    QList<ServicesProvider::Job> jobs;
    std::optional<Outcome>* lastOutcome = nullptr;
    bool busyWhenAnswered = true;
    std::unique_ptr<ServicesProvider> m_provider;
};

TEST_F(ServicesProviderTest, EarlyFailuresAnswerAtOnceWithTheirTexts) {
    withPopup();
    const struct {
        std::optional<QString> text, userData;
        QString error;
    } cases[] = {
        {QStringLiteral(" \n\t "), QStringLiteral("fix"), "Quillory: the app did not provide any selected text"},
        {std::nullopt, QStringLiteral("fix"), "Quillory: the app did not provide any selected text"},
        {QStringLiteral("teh cat"), QStringLiteral("plain"), "Quillory: unknown service action “plain”"},
        {QStringLiteral("teh cat"), std::nullopt, "Quillory: unknown service action “nil”"},
        // Built-ins outside the three entries still resolve; an unknown one never does.
        {QStringLiteral("teh cat"), QStringLiteral("custom-x"), "Quillory: unknown service action “custom-x”"},
        // No more than a copy may hold, and no more than a short part of the caller's word.
        {QString(8001, QLatin1Char('a')), QStringLiteral("fix"), "Quillory: the selected text is longer than 8,000 characters"},
        {QStringLiteral("teh cat"), QString(5000, QLatin1Char('z')),
         "Quillory: unknown service action “" + QString(64, QLatin1Char('z')) + "…”"},
    };
    for (const auto& c : cases) {
        auto got = perform(c.text, c.userData);
        ASSERT_TRUE(got);
        EXPECT_FALSE(got->ok());
        EXPECT_EQ(got->error, c.error);
        EXPECT_FALSE(provider().isBusy());
        const auto* failed = popup->model().phase().as<PopupPhase::Failed>();
        ASSERT_TRUE(failed);
        EXPECT_EQ(failed->message, "Quillory service: " + c.error.mid(QStringLiteral("Quillory: ").size()));
        EXPECT_TRUE(lastRun().endsWith("FAILED Service — " + c.error.mid(10)));
    }
    EXPECT_TRUE(jobs.isEmpty());
    EXPECT_TRUE(pasteboard.writes.isEmpty());
}

TEST_F(ServicesProviderTest, FixSucceedsAnswersTheCallerAndMarksTheClipboardWrite) {
    withPopup();
    scripted(ServicesProvider::Result{"The cat", "Ollama"});
    perform(QStringLiteral("teh cat\n"), QStringLiteral("fix"));
    EXPECT_FALSE(*lastOutcome);
    EXPECT_TRUE(provider().isBusy());
    ASSERT_EQ(jobs.size(), 1);
    EXPECT_TRUE(jobs[0].prompt.contains("teh cat\n"));  // the text as received
    EXPECT_EQ(jobs[0].trimmedInput, "teh cat");
    EXPECT_EQ(jobs[0].minRatio, 0.7);
    const auto* running = popup->model().phase().as<PopupPhase::Running>();
    ASSERT_TRUE(running);
    EXPECT_EQ(running->actionTitle, "Fix");
    EXPECT_EQ(running->partial, "partial");

    advance(1);
    ASSERT_TRUE(*lastOutcome);
    EXPECT_EQ((*lastOutcome)->result, "The cat");
    EXPECT_FALSE(busyWhenAnswered);  // the flag is down before the caller hears back
    EXPECT_EQ(pasteboard.string(PasteboardType::string), "The cat");
    EXPECT_TRUE(pasteboard.types()->contains(ClipboardWriter::generatedMarker));
    const auto* done = popup->model().phase().as<PopupPhase::Done>();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->engine, "Ollama");
    EXPECT_EQ(done->resultText, "The cat");
    EXPECT_TRUE(popup->isCornerAnchored());
    EXPECT_TRUE(lastRun().endsWith("Service Fix via Ollama (8 chars in → 7 out)"));
}

TEST_F(ServicesProviderTest, ACopyMadeWhileWaitingIsNeverReplaced) {
    scripted(ServicesProvider::Result{"The cat", "Ollama"});
    perform(QStringLiteral("teh cat"), QStringLiteral("fix"));
    pasteboard.copyText("the user's newer copy");
    advance(1);
    ASSERT_TRUE(*lastOutcome);
    EXPECT_EQ((*lastOutcome)->result, "The cat");  // the caller still gets it
    EXPECT_EQ(pasteboard.string(PasteboardType::string), "the user's newer copy");
}

TEST_F(ServicesProviderTest, ASecondRequestWhileOneRunsIsRefusedAndTheFirstGoesOn) {
    scripted(ServicesProvider::Result{"The cat", "Ollama"});
    perform(QStringLiteral("teh cat"), QStringLiteral("fix"));
    auto* first = lastOutcome;
    std::optional<Outcome> second;
    provider().perform(QStringLiteral("other"), QStringLiteral("organize"), [&](const Outcome& o) { second = o; });
    ASSERT_TRUE(second);
    EXPECT_EQ(second->error, "Quillory: another service request is already running");
    EXPECT_TRUE(provider().isBusy());
    advance(1);
    ASSERT_TRUE(*first);
    EXPECT_EQ((*first)->result, "The cat");
    EXPECT_EQ(jobs.size(), 1);
}

TEST_F(ServicesProviderTest, NoResultWithinTheDeadlineFails) {
    withPopup();
    scripted(ServicesProvider::Result{"late", "Ollama"}, 60);
    perform(QStringLiteral("teh cat"), QStringLiteral("fix"));
    advance(24.9);
    EXPECT_FALSE(*lastOutcome);
    advance(0.2);
    ASSERT_TRUE(*lastOutcome);
    EXPECT_EQ((*lastOutcome)->error, "Quillory: the transformation did not produce a result");
    EXPECT_FALSE(provider().isBusy());
    const auto* failed = popup->model().phase().as<PopupPhase::Failed>();
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->message, "Fix: no engine produced a result");
    EXPECT_TRUE(lastRun().endsWith("FAILED Service Fix — no result within 25s"));
    advance(60);  // the cancelled task ends without touching anything
    EXPECT_TRUE(pasteboard.writes.isEmpty());
}

TEST_F(ServicesProviderTest, TranslateAsksForALanguageAndGivesUpAfterTwentySeconds) {
    withPopup();
    scripted(ServicesProvider::Result{"Die Katze", "Ollama"});
    perform(QStringLiteral("the cat"), QStringLiteral("translate"));
    const auto* choice = popup->model().phase().as<PopupPhase::LanguageChoice>();
    ASSERT_TRUE(choice);
    ASSERT_TRUE(testing_support::hasListener(popup->model(), &PopupModel::languageRequested));
    Q_EMIT popup->model().languageRequested("German");
    ASSERT_EQ(jobs.size(), 1);
    EXPECT_TRUE(jobs[0].prompt.contains("German"));
    EXPECT_TRUE(jobs[0].mustDiffer);
    advance(1);
    ASSERT_TRUE(*lastOutcome);
    EXPECT_EQ((*lastOutcome)->result, "Die Katze");
    EXPECT_TRUE(lastRun().contains("Service Translate → German via Ollama"));

    // The pointer rests on the popup, so only the question's own deadline ends it.
    perform(QStringLiteral("the cat"), QStringLiteral("translate"));
    popup->hoverChanged(true);
    advance(19.9);
    EXPECT_FALSE(*lastOutcome);
    advance(0.2);
    ASSERT_TRUE(*lastOutcome);
    EXPECT_EQ((*lastOutcome)->error, "Quillory: translation cancelled");
    EXPECT_TRUE(lastRun().endsWith("CANCELLED Service Translate — no language chosen"));
    EXPECT_EQ(jobs.size(), 1);
    EXPECT_FALSE(popup->isVisible());
}

TEST_F(ServicesProviderTest, TranslateWithoutThePopupRunsIntoSpanish) {
    scripted(ServicesProvider::Result{"el gato", "Ollama"});
    perform(QStringLiteral("the cat"), QStringLiteral("translate"));
    ASSERT_EQ(jobs.size(), 1);
    EXPECT_TRUE(jobs[0].prompt.contains("Spanish"));
}

TEST_F(ServicesProviderTest, OutputChecks) {
    const QString input25 = QString(25, 'a'), input26 = QString(26, 'a');
    const struct {
        ServicesProvider::Job job;
        QString output;
        bool accepted;
    } cases[] = {
        {{"", "teh cat", 0.7, std::nullopt, false}, "The cat", true},
        {{"", "teh cat", 0.7, std::nullopt, false}, "cat", false},  // 3 < 0.7 × 7
        {{"", "abcdefghij", 0.55, 1.6, false}, QString(16, 'x'), true},
        {{"", "abcdefghij", 0.55, 1.6, false}, QString(17, 'x'), false},
        {{"", input25, std::nullopt, std::nullopt, true}, input25, true},
        {{"", input26, std::nullopt, std::nullopt, true}, input26.toUpper(), false},
        {{"", "Ärger über Öl und Ähnliches!", std::nullopt, std::nullopt, true}, "arger uber ol und ahnliches!", false},
        {{"", "teh cat", std::nullopt, std::nullopt, false}, "", false},
        {{"", "teh cat", std::nullopt, std::nullopt, false}, "I'm sorry, but I can't help with that.", false},
    };
    for (const auto& c : cases) EXPECT_EQ(ServicesProvider::accepts(c.job, c.output), c.accepted) << c.output.toStdString();
}

TEST_F(ServicesProviderTest, EnginesAreTriedInOrderUntilOneGivesAnAcceptableOutput) {
    auto unavailable = FakeProvider::make("apple", {"The cat"}, nullptr, ProviderAvailability::unavailable("not here"));
    auto failing = FakeProvider::make("mlx", {"The"}, std::make_exception_ptr(ProviderError(QStringLiteral("boom"))));
    auto tooShort = FakeProvider::make("short", {"The"});
    auto good = FakeProvider::make("ollama", {"<think>hmm</think>The", "<think>hmm</think>  The cat \n"});
    QStringList progress;
    ServicesProvider::Job job{"Fix: teh cat", "teh cat", 0.7, std::nullopt, false};
    auto result = testing_support::waitFor(ServicesProvider::runTransform(
        {unavailable, failing, tooShort, good}, job, CancellationToken(), [&](const QString& p) { progress << p; }));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->text, "The cat");
    EXPECT_EQ(result->engine, "ollama");
    EXPECT_EQ(unavailable->counters().transformCalls, 0);
    EXPECT_EQ(good->counters().lastRequest.instructions, ServicesProvider::instructions);
    EXPECT_EQ(good->counters().lastRequest.prompt, "Fix: teh cat");
    EXPECT_EQ(progress.last(), "The cat \n");

    auto none = testing_support::waitFor(
        ServicesProvider::runTransform({tooShort}, job, CancellationToken(), nullptr));
    EXPECT_FALSE(none);
}

}  // namespace
