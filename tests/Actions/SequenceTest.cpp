#include "Actions/ActionRegistry.h"
#include "Actions/ActionUsage.h"
#include "Actions/AutoActionRules.h"
#include "Actions/SequenceRun.h"
#include "Actions/SequenceRunner.h"
#include "Base/JsonUtil.h"
#include "StoreFixture.h"
#include "support/WaitFor.h"

#include <QFileInfo>

namespace {

TextAction builtIn(const char* id) {
    for (const TextAction& a : ActionRegistry::defaults())
        if (a.id == QLatin1String(id)) return a;
    ADD_FAILURE() << "no built-in " << id;
    return {};
}

TextAction custom(const QString& title) {
    TextAction a;
    a.id = QStringLiteral("custom-") + JsonUtil::uuidString(JsonUtil::newUuid());
    a.title = title;
    a.promptTemplate = QStringLiteral("{{text}}");
    return a;
}

CopyEvent copy(const QString& text, bool rich = false) {
    CopyEvent e;
    e.text = text;
    e.changeCount = 12;
    e.timestamp = QDateTime::currentDateTimeUtc();
    e.hasRichText = rich;
    return e;
}

struct Recorder {
    QList<int> started;
    QList<QPair<QString, QString>> ran;  // title, input
    bool cancelAfterFirst = false;
    std::optional<QString> emptyFor;     // a title whose step gives nothing

    SequenceRunner::Effects effects() {
        SequenceRunner::Effects e;
        e.runStep = [this](TextAction step, QString text) -> QCoro::Task<std::optional<QString>> {
            ran.append({step.title, text});
            if (emptyFor && step.title == *emptyFor) co_return std::nullopt;
            co_return text + QStringLiteral(" +") + step.title;
        };
        e.isCancelled = [this] { return cancelAfterFirst && !ran.isEmpty(); };
        e.stepStarted = [this](int index, const TextAction&) { started.append(index); };
        return e;
    }
};

SequenceRunner::Outcome runSteps(const QList<TextAction>& steps, const CopyEvent& event, Recorder& r) {
    return testing_support::waitFor(SequenceRunner::run(event.text, steps, event, r.effects()));
}

}  // namespace

TEST(SequenceRunTest, ValidationNamesTheFirstOffendingStep) {
    TextAction route = custom(QStringLiteral("Route"));
    route.envelope = true;
    TextAction send = custom(QStringLiteral("Send"));
    send.destination = QStringLiteral("notes");
    TextAction colours = custom(QStringLiteral("Colours"));
    colours.imageSource = ImageSource::colors;
    TextAction smartSender = route;
    smartSender.destination = QStringLiteral("notes");
    const TextAction fix = builtIn("fix");

    const struct {
        QList<TextAction> steps;
        const char* message;  // nullptr: valid
    } cases[] = {
        {{}, "No steps yet — add at least one action."},
        {{builtIn("translate"), fix}, "Translate needs a language choice — it can’t run as a sequence step."},
        {{fix, colours}, "Colours runs on images — it can’t run as a sequence step."},
        {{route, fix}, "Route is a smart action, so it can only be the last step."},
        {{fix, route}, nullptr},
        {{send, fix}, "Send delivers its result somewhere, so it can only be the last step."},
        {{fix, send}, nullptr},
        {{smartSender, fix}, "Route is a smart action, so it can only be the last step."},
        {{send, builtIn("translate")}, "Send delivers its result somewhere, so it can only be the last step."},
    };
    for (const auto& c : cases) {
        const auto issue = SequenceRun::validationIssue(c.steps);
        if (!c.message) EXPECT_FALSE(issue.has_value()) << issue->message().toStdString();
        else {
            ASSERT_TRUE(issue.has_value()) << c.message;
            EXPECT_EQ(issue->message(), QString::fromUtf8(c.message));
        }
    }
    EXPECT_EQ(SequenceRun::displayDescription({fix, builtIn("organize")}), QStringLiteral("Fix → Organize"));
    EXPECT_EQ(SequenceRun::displayDescription({}), QString());
}

TEST(SequenceRunTest, ResolvingAndApplying) {
    const QList<TextAction> all = ActionRegistry::defaults();
    ActionSequence seq{JsonUtil::newUuid(), QStringLiteral("S"), {QStringLiteral("fix"), QStringLiteral("organize")}};
    const auto steps = SequenceRun::resolveSteps(seq, all);
    ASSERT_TRUE(steps.has_value());
    EXPECT_EQ(steps->size(), 2);
    seq.stepIDs = {QStringLiteral("fix"), QStringLiteral("custom-E621E1F8-C36C-495A-93FC-0C247A3E6E5F")};
    EXPECT_FALSE(SequenceRun::resolveSteps(seq, all).has_value());
    seq.stepIDs = {};
    EXPECT_EQ(SequenceRun::resolveSteps(seq, all), QList<TextAction>());

    EXPECT_FALSE(SequenceRun::applies({}, copy(QStringLiteral("x"))));
    EXPECT_FALSE(SequenceRun::applies({builtIn("plain-text")}, std::nullopt));
    EXPECT_TRUE(SequenceRun::applies({builtIn("plain-text"), builtIn("fix")}, copy(QStringLiteral("x"))));
}

TEST(SequenceRunnerTest, PipesTextThroughEveryStepButTheLast) {
    Recorder r;
    const auto outcome = runSteps({builtIn("fix"), custom(QStringLiteral("Summarize")), builtIn("organize")},
                                  copy(QStringLiteral("hi")), r);
    EXPECT_EQ(outcome, SequenceRunner::Outcome::finished(QStringLiteral("hi +Fix +Summarize")));
    EXPECT_EQ(r.started, (QList<int>{0, 1}));

    Recorder single;
    EXPECT_EQ(runSteps({builtIn("fix")}, copy(QStringLiteral("hi")), single),
              SequenceRunner::Outcome::finished(QStringLiteral("hi")));
    EXPECT_TRUE(single.ran.isEmpty());

    Recorder none;
    EXPECT_EQ(runSteps({}, copy(QStringLiteral("hi")), none),
              SequenceRunner::Outcome::stopped(0, QStringLiteral("No steps yet — add at least one action.")));
    EXPECT_TRUE(none.ran.isEmpty());
    EXPECT_TRUE(none.started.isEmpty());
}

TEST(SequenceRunnerTest, SkipsStepsWithNothingToDo) {
    // Rich text belongs to the copy: "Plain Text" as a later step has nothing to strip.
    Recorder rich;
    EXPECT_EQ(runSteps({builtIn("fix"), builtIn("plain-text"), builtIn("organize")}, copy(QStringLiteral("a"), true), rich),
              SequenceRunner::Outcome::finished(QStringLiteral("a +Fix")));
    EXPECT_EQ(rich.started, QList<int>{0});

    Recorder link;
    EXPECT_EQ(runSteps({builtIn("clean-link"), builtIn("fix")}, copy(QStringLiteral("no link here")), link),
              SequenceRunner::Outcome::finished(QStringLiteral("no link here")));
    EXPECT_TRUE(link.ran.isEmpty());
}

TEST(SequenceRunnerTest, AMiddleStepWithoutResultStopsTheRest) {
    Recorder r;
    r.emptyFor = QStringLiteral("Summarize");
    const auto outcome = runSteps({builtIn("fix"), custom(QStringLiteral("Summarize")), builtIn("organize"), builtIn("fix")},
                                  copy(QStringLiteral("hi")), r);
    EXPECT_EQ(outcome, SequenceRunner::Outcome::stopped(
                           1, QStringLiteral("Summarize couldn’t produce a result — the rest of the sequence was skipped")));
    EXPECT_EQ(r.ran.size(), 2);

    // Cancelled while the first step ran: cancelled, unless the step gave nothing.
    Recorder cancelled;
    cancelled.cancelAfterFirst = true;
    EXPECT_EQ(runSteps({builtIn("fix"), builtIn("organize"), builtIn("fix")}, copy(QStringLiteral("hi")), cancelled),
              SequenceRunner::Outcome::cancelled());
    Recorder both;
    both.cancelAfterFirst = true;
    both.emptyFor = QStringLiteral("Fix");
    EXPECT_EQ(runSteps({builtIn("fix"), builtIn("organize")}, copy(QStringLiteral("hi")), both).kind,
              SequenceRunner::Outcome::Kind::stopped);
}

using ActionSequenceStoreTest = StoreFixture;

TEST_F(ActionSequenceStoreTest, SavesChangesAndReloadsThem) {
    ActionSequenceStore& store = *sequences;
    EXPECT_TRUE(store.sequences().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(sequencesPath()));  // nothing written until a change

    const ActionSequence a{JsonUtil::newUuid(), QStringLiteral("Tidy"), {QStringLiteral("fix")}};
    const ActionSequence b{JsonUtil::newUuid(), QStringLiteral("Shorten"), {}};
    store.setSequences({a, b});
    ASSERT_TRUE(store.persist());

    QFile::remove(sequencesPath());
    store.rename(a.id, QStringLiteral("Tidy"));  // same name: no write
    store.setSteps(a.id, {QStringLiteral("fix")});  // same steps: no write
    store.rename(JsonUtil::newUuid(), QStringLiteral("x"));
    EXPECT_FALSE(QFileInfo::exists(sequencesPath()));

    store.rename(b.id, QString());
    store.setSteps(a.id, {QStringLiteral("fix"), QStringLiteral("organize")});
    const auto file = nlohmann::ordered_json::parse(readFile(sequencesPath()).toStdString());
    EXPECT_EQ(file[0]["id"], JsonUtil::uuidString(a.id).toStdString());
    std::vector<std::string> keys;
    for (auto it = file[0].begin(); it != file[0].end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "stepIDs"}));

    ActionSequenceStore& reopened = reopenSequences();
    ASSERT_EQ(reopened.sequences().size(), 2);
    EXPECT_EQ(reopened.sequences()[0].stepIDs, (QStringList{QStringLiteral("fix"), QStringLiteral("organize")}));
    EXPECT_EQ(reopened.sequences()[1].name, QString());
}

TEST_F(ActionSequenceStoreTest, ADamagedFileIsCopiedAsideAndReplacedByTheNextSave) {
    const QByteArray damaged = R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"No steps key"}])";
    writeFile(sequencesPath(), damaged);
    ActionSequenceStore& store = reopenSequences();
    EXPECT_TRUE(store.sequences().isEmpty());
    EXPECT_EQ(readFile(dir.filePath(QStringLiteral("action-sequences.corrupt.json"))), damaged);
    EXPECT_EQ(readFile(sequencesPath()), damaged);
    store.setSequences({{JsonUtil::newUuid(), QStringLiteral("New"), {}}});
    store.persist();
    EXPECT_EQ(reopenSequences().sequences().size(), 1);
}

TEST_F(ActionSequenceStoreTest, RemovingASequenceAndRemovingSteps) {
    ActionSequenceStore& store = *sequences;
    const ActionSequence a{JsonUtil::newUuid(), QStringLiteral("A"), {QStringLiteral("x"), QStringLiteral("fix"), QStringLiteral("x")}};
    const ActionSequence b{JsonUtil::newUuid(), QStringLiteral("B"), {QStringLiteral("x")}};
    store.setSequences({a, b});
    store.persist();

    QFile::remove(sequencesPath());
    store.removeSteps(QStringLiteral("nobody"));
    EXPECT_FALSE(QFileInfo::exists(sequencesPath()));
    store.removeSteps(QStringLiteral("x"));
    EXPECT_EQ(store.sequences()[0].stepIDs, QStringList{QStringLiteral("fix")});
    EXPECT_EQ(store.sequences()[1].stepIDs, QStringList());  // stays, with no steps
    EXPECT_TRUE(QFileInfo::exists(sequencesPath()));

    AutoActionRules::set(defaults, a.sequenceID(), CopyTrigger::url);
    AutoActionRules::setShowsMenu(defaults, true, CopyTrigger::url);
    ActionUsage::record(a.sequenceID(), defaults);
    store.remove(a.id);
    EXPECT_EQ(store.sequences().size(), 1);
    EXPECT_TRUE(AutoActionRules::bindings(defaults).isEmpty());
    EXPECT_TRUE(AutoActionRules::showsMenu(defaults, CopyTrigger::url));
    EXPECT_EQ(ActionUsage::count(a.sequenceID(), defaults), 0);
}

TEST_F(ActionSequenceStoreTest, OnlySequencesThatCanRunAreOffered) {
    CustomActionStore& customs = openCustom();
    CustomActionStore::Fields send;
    send.name = QStringLiteral("Send");
    send.prompt = QStringLiteral("p");
    send.destination = QStringLiteral("notes");
    const CustomAction sender = customs.add(send);

    const ActionSequence good{JsonUtil::newUuid(), QStringLiteral("Good"), {QStringLiteral("fix"), QStringLiteral("organize")}};
    const ActionSequence deleted{JsonUtil::newUuid(), QStringLiteral("Deleted"),
                                 {QStringLiteral("custom-E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), QStringLiteral("fix")}};
    const ActionSequence empty{JsonUtil::newUuid(), QStringLiteral("Empty"), {}};
    const ActionSequence middle{JsonUtil::newUuid(), QStringLiteral("Middle"), {sender.actionID(), QStringLiteral("fix")}};
    const ActionSequence language{JsonUtil::newUuid(), QStringLiteral("Lang"), {QStringLiteral("translate")}};
    const ActionSequence last{JsonUtil::newUuid(), QStringLiteral("Last"), {QStringLiteral("fix"), sender.actionID()}};
    sequences->setSequences({good, deleted, empty, middle, language, last});

    const auto runnable = sequences->runnableSequences(catalogue.all());
    ASSERT_EQ(runnable.size(), 2);
    EXPECT_EQ(runnable[0].first.name, QStringLiteral("Good"));
    EXPECT_EQ(runnable[1].first.name, QStringLiteral("Last"));
    EXPECT_EQ(runnable[1].second.last().title, QStringLiteral("Send"));
}
