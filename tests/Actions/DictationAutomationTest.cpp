// The post-dictation steps: their stored list, templates and labels, and the runner that carries
// a transcript through them over scripted effects.
#include "Actions/ActionRegistry.h"
#include "Actions/DictationAutomation.h"
#include "Actions/DictationAutomationRunner.h"
#include "Platform/UserDefaults.h"

#include <gtest/gtest.h>

using DictationAutomation::ConfiguredStep;
using DictationAutomation::Step;
using DictationAutomationRunner::Delivery;
using DictationAutomationRunner::Outcome;

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

TextAction custom(const QString& uuid, const QString& title) {
    TextAction a;
    a.id = QStringLiteral("custom-") + uuid;
    a.title = title;
    a.systemImage = QStringLiteral("star");
    a.promptTemplate = QStringLiteral("{{text}}");
    return a;
}

QList<TextAction> withBlockedActions() {
    QList<TextAction> all = ActionRegistry::defaults();
    TextAction mail = custom("1", "Mail It");
    mail.destination = QStringLiteral("mail:me@example.com");
    TextAction smart = custom("2", "Do It");
    smart.envelope = true;
    TextAction image = custom("3", "Read Picture");
    image.imageSource = ImageSource::ocr;
    all << mail << smart << image;
    return all;
}

}  // namespace

TEST(DictationAutomationModel, TemplatesAndTheirMatch) {
    const auto& t = DictationAutomation::templates();
    ASSERT_EQ(t.size(), 3);
    EXPECT_EQ(t[0].id, "copy-fix-paste");
    EXPECT_EQ(t[0].name, "Copy, Fix & Paste");
    EXPECT_EQ(t[1].steps, (QList<Step>{Step::action("fix"), Step::copy()}));
    EXPECT_EQ(t[2].name, "Paste as Spoken");
    EXPECT_EQ(t[2].symbol, "text.insert");

    UserDefaults d;
    const auto absent = DictationAutomation::steps(d);
    ASSERT_TRUE(DictationAutomation::matchingTemplate(absent));
    EXPECT_EQ(DictationAutomation::matchingTemplate(absent)->id, "copy-fix-paste");
    d.set(DictationAutomation::kStepsKey, QStringList{});
    EXPECT_EQ(DictationAutomation::matchingTemplate(DictationAutomation::steps(d)), std::nullopt);
    QList<ConfiguredStep> fixCopy = t[1].configuredSteps();
    EXPECT_EQ(DictationAutomation::matchingTemplate(fixCopy)->id, "fix-copy");
    fixCopy[1].enabled = false;
    EXPECT_EQ(DictationAutomation::matchingTemplate(fixCopy), std::nullopt);
    EXPECT_EQ(DictationAutomation::matchingTemplate({{Step::paste(), true}, {Step::copy(), true}}), std::nullopt);
}

TEST(DictationAutomationModel, DescriptionsProblemsAndSymbols) {
    const QList<Step> cfp{Step::copy(), Step::action("fix"), Step::paste()};
    EXPECT_EQ(DictationAutomation::sequenceDescription(cfp, ActionRegistry::defaults()),
              QStringLiteral("Copy to Clipboard → Fix → Paste into Active App"));
    QList<TextAction> noFix = ActionRegistry::defaults();
    noFix.removeIf([](const TextAction& a) { return a.id == "fix"; });
    EXPECT_EQ(DictationAutomation::sequenceDescription(cfp, noFix),
              QStringLiteral("Copy to Clipboard → Missing action → Paste into Active App"));
    EXPECT_EQ(DictationAutomation::sequenceDescription({}, noFix), QString());

    const QList<TextAction> all = withBlockedActions();
    struct Case {
        Step step;
        std::optional<QString> problem;
        QString symbol;
    };
    const std::vector<Case> cases{
        {Step::copy(), std::nullopt, "doc.on.doc"},
        {Step::paste(), std::nullopt, "text.insert"},
        {Step::action("FIX"), std::nullopt, "checkmark.circle"},
        {Step::action("gone"), QStringLiteral("This step’s action no longer exists — remove the step"), "exclamationmark.triangle"},
        {Step::action("custom-1"), QStringLiteral("Mail It delivers to mail:me@example.com — it can’t run as a dictation step"), "exclamationmark.triangle"},
        {Step::action("2"), QStringLiteral("Do It is a smart action — it can’t run as a dictation step"), "exclamationmark.triangle"},
        {Step::action("Read Picture"), QStringLiteral("Read Picture runs on images — it can’t run as a dictation step"), "exclamationmark.triangle"},
        {Step::action("translate"), QStringLiteral("Translate needs a language choice — it can’t run as a dictation step"), "exclamationmark.triangle"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DictationAutomation::problem(c.step, all), c.problem) << c.step.stored().toStdString();
        EXPECT_EQ(DictationAutomation::symbol(c.step, all), c.symbol) << c.step.stored().toStdString();
    }
}

TEST(DictationAutomationModel, RemovingAnActionsStepsWritesOnlyWhenOneWent) {
    {
        UserDefaults d;  // absent, and the default list has no such step
        DictationAutomation::removeSteps("custom-x", d);
        EXPECT_FALSE(d.contains(DictationAutomation::kStepsKey));
    }
    {
        UserDefaults d;
        d.set(DictationAutomation::kStepsKey, QStringList{" copy ", "action:custom-y"});
        DictationAutomation::removeSteps("custom-x", d);
        EXPECT_EQ(d.stringArray(DictationAutomation::kStepsKey), (QStringList{" copy ", "action:custom-y"}));
    }
    {
        UserDefaults d;
        d.set(DictationAutomation::kStepsKey,
              QStringList{"off:action:custom-x", "copy", " action:custom-x ", "action:CUSTOM-X", "off:paste"});
        DictationAutomation::removeSteps("custom-x", d);
        EXPECT_EQ(d.stringArray(DictationAutomation::kStepsKey), (QStringList{"copy", "action:CUSTOM-X", "off:paste"}));
    }
}

// --- The runner, over effects that record what they were asked and answer from a script.

namespace {

QCoro::Task<bool> answerBool(bool value) { co_return value; }
QCoro::Task<std::optional<QString>> answerText(std::optional<QString> value) { co_return value; }

QCoro::Task<> into(QCoro::Task<Outcome> task, std::optional<Outcome>* out) { *out = co_await task; }

struct Script {
    bool copyWorks = true;
    std::optional<QString> pasteProblem;
    std::function<std::optional<QString>(const TextAction&, const QString&)> transform =
        [](const TextAction& a, const QString& t) { return std::optional<QString>(a.title + ": " + t); };
    int cancelAtCheck = -1;  // the isCancelled call (counted from 0) from which the run is cancelled
    std::function<void()> duringLastEffect;

    QStringList calls;
    QList<Delivery> deliveries;
    QList<int> begun;
    int checks = 0;

    DictationAutomationRunner::Effects effects() {
        DictationAutomationRunner::Effects e;
        e.copy = [this](Delivery d) {
            calls << "copy";
            deliveries << d;
            return answerBool(copyWorks);
        };
        e.paste = [this](Delivery d) {
            calls << "paste";
            deliveries << d;
            return answerText(pasteProblem);
        };
        e.transform = [this](TextAction a, QString t) {
            calls << "transform " + a.id;
            return answerText(transform(a, t));
        };
        e.isCancelled = [this] {
            calls << "isCancelled";
            return cancelAtCheck >= 0 && checks++ >= cancelAtCheck;
        };
        e.onStepBegin = [this](int i, const Step&) {
            calls << "begin";
            begun << i;
        };
        return e;
    }

    Outcome run(const QList<Step>& steps, const QList<TextAction>& actions = ActionRegistry::defaults(),
                const QString& text = QStringLiteral("  said it  ")) {
        std::optional<Outcome> out;
        into(DictationAutomationRunner::run(text, steps, actions, effects()), &out);
        EXPECT_TRUE(out.has_value());
        return out.value_or(Outcome::failed(-1, "did not finish"));
    }
};

}  // namespace

TEST(DictationAutomationRunner, NoStepsCallsNothing) {
    Script s;
    EXPECT_EQ(s.run({}), Outcome::finished("  said it  ", false, false));
    EXPECT_TRUE(s.calls.isEmpty());
}

TEST(DictationAutomationRunner, CopyFixPasteCarriesTheTextAndItsSource) {
    Script s;
    const Outcome o = s.run({Step::copy(), Step::action("fix"), Step::paste()});
    EXPECT_EQ(o, Outcome::finished("Fix:   said it  ", true, true));
    EXPECT_EQ(s.begun, (QList<int>{0, 1, 2}));
    ASSERT_EQ(s.deliveries.size(), 2);
    EXPECT_EQ(s.deliveries[0], (Delivery{"  said it  ", "Dictation"}));
    EXPECT_EQ(s.deliveries[1], (Delivery{"Fix:   said it  ", "Fix"}));
    EXPECT_EQ(s.calls, (QStringList{"isCancelled", "begin", "copy", "isCancelled", "isCancelled", "begin",
                                    "transform fix", "isCancelled", "isCancelled", "begin", "paste", "isCancelled"}));
}

TEST(DictationAutomationRunner, DeliveredAndPastedFollowTheLastSteps) {
    struct Case {
        QList<Step> steps;
        bool delivered, pasted;
    };
    const std::vector<Case> cases{
        {{Step::copy(), Step::action("fix")}, false, false},
        {{Step::paste(), Step::copy()}, true, true},
        {{Step::paste(), Step::action("fix"), Step::copy()}, true, false},
        {{Step::action("fix"), Step::paste()}, true, true},
    };
    for (const Case& c : cases) {
        Script s;
        const Outcome o = s.run(c.steps);
        EXPECT_EQ(o.kind, Outcome::Kind::finished);
        EXPECT_EQ(o.delivered, c.delivered) << s.calls.join(",").toStdString();
        EXPECT_EQ(o.pasted, c.pasted) << s.calls.join(",").toStdString();
    }
}

TEST(DictationAutomationRunner, EachFailureStopsAtItsStep) {
    QList<TextAction> actions = ActionRegistry::defaults();
    TextAction mail = custom("5", "Mail It");
    mail.destination = QStringLiteral("mail:me@example.com");
    actions << mail;
    struct Case {
        const char* name;
        QList<Step> steps;
        std::function<void(Script&)> setUp;
        Outcome expected;
    };
    const std::vector<Case> cases{
        {"copy refused", {Step::action("fix"), Step::copy()}, [](Script& s) { s.copyWorks = false; },
         Outcome::failed(1, "Couldn’t write to the clipboard — it may have changed mid-run")},
        {"paste refused", {Step::copy(), Step::paste()}, [](Script& s) { s.pasteProblem = "Pasting needs Accessibility permission"; },
         Outcome::failed(1, "Pasting needs Accessibility permission")},
        {"no result", {Step::action("fix"), Step::copy()}, [](Script& s) { s.transform = [](auto&, auto&) { return std::nullopt; }; },
         Outcome::failed(0, "Fix couldn’t produce a result")},
        {"deleted action", {Step::copy(), Step::action("custom-gone")}, [](Script&) {},
         Outcome::failed(1, "A step’s action no longer exists — check Settings → Dictation")},
        {"asks for a language", {Step::action("translate")}, [](Script&) {},
         Outcome::failed(0, "Translate needs a language choice — it can’t run as a dictation step")},
        {"delivers elsewhere", {Step::action("Mail It")}, [](Script&) {},
         Outcome::failed(0, "Mail It delivers to mail:me@example.com — it can’t run as a dictation step")},
    };
    for (const Case& c : cases) {
        Script s;
        c.setUp(s);
        EXPECT_EQ(s.run(c.steps, actions), c.expected) << c.name;
        EXPECT_EQ(s.begun.size(), c.expected.step + 1) << c.name;
        if (c.steps.last().kind == Step::Kind::copy && c.expected.step == 0) EXPECT_FALSE(s.calls.contains("copy")) << c.name;
    }
}

TEST(DictationAutomationRunner, CancellationBeforeBetweenAndDuringTheLastStep) {
    const QList<Step> steps{Step::copy(), Step::paste()};
    {
        Script s;
        s.cancelAtCheck = 0;
        EXPECT_EQ(s.run(steps), Outcome::cancelled());
        EXPECT_TRUE(s.begun.isEmpty());
    }
    {
        Script s;
        s.cancelAtCheck = 1;  // right after the copy
        EXPECT_EQ(s.run(steps), Outcome::cancelled());
        EXPECT_EQ(s.calls.count("copy"), 1);
        EXPECT_EQ(s.calls.count("paste"), 0);
    }
    {
        Script s;
        s.cancelAtCheck = 2;  // the check just before the paste
        EXPECT_EQ(s.run(steps), Outcome::cancelled());
        EXPECT_EQ(s.calls.count("paste"), 0);
    }
    {
        Script s;
        s.cancelAtCheck = 3;  // cancelled while the paste ran: the last check wins over finishing
        EXPECT_EQ(s.run(steps), Outcome::cancelled());
        EXPECT_EQ(s.calls.count("paste"), 1);
    }
}

TEST(DictationAutomationRunner, StepsResolveByCaseBareUuidAndTitle) {
    QList<TextAction> actions = ActionRegistry::defaults();
    actions << custom("8c1f0e9a-1111-4222-8333-944455556666", "Shout");
    for (const QString& ref : {QStringLiteral("FIX"), QStringLiteral("8c1f0e9a-1111-4222-8333-944455556666"),
                               QStringLiteral("shout"), QStringLiteral("Organize")}) {
        Script s;
        const Outcome o = s.run({Step::action(ref)}, actions);
        EXPECT_EQ(o.kind, Outcome::Kind::finished) << ref.toStdString();
        EXPECT_FALSE(o.delivered);
    }
}
