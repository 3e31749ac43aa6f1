#pragma once

#include "Settings/ActionBuilderModel.h"
#include "Settings/SettingsFixture.h"
#include "support/EventLoopUtil.h"

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <memory>
#include <optional>

namespace settings_test {

// One answer a test gives by hand: the awaiting task resumes when the test resolves it.
template <typename T>
struct Pending {
    std::optional<T> value;
    std::coroutine_handle<> waiting;
    // What the task awaits; it only points here, so a copy the compiler makes still works.
    struct Awaiter {
        Pending* pending;
        bool await_ready() const { return pending->value.has_value(); }
        void await_suspend(std::coroutine_handle<> handle) { pending->waiting = handle; }
        T await_resume() { return *pending->value; }
    };
    void resolve(T answer) {
        value = std::move(answer);
        if (auto handle = std::exchange(waiting, {})) handle.resume();
    }
};

template <typename T>
QCoro::Task<T> awaitAnswer(std::shared_ptr<Pending<T>> pending) {
    typename Pending<T>::Awaiter awaiter{pending.get()};
    T answer = co_await awaiter;
    co_return answer;
}

// A seam whose every call waits for the test's answer; the calls and their arguments are kept.
template <typename T>
struct Scripted {
    QList<std::shared_ptr<Pending<T>>> calls;
    QStringList arguments;
    QCoro::Task<T> operator()(const QString& argument) {
        arguments.append(argument);
        calls.append(std::make_shared<Pending<T>>());
        return awaitAnswer(calls.last());
    }
    // Resolves one call and lets the tasks that wait on it run on.
    void answer(int call, T value) {
        calls[call]->resolve(std::move(value));
        testing_support::drainEvents();
    }
};

// A settings view whose builder talks only to seams the test drives.
struct BuilderFixture : SettingsFixture {
    std::unique_ptr<SettingsModel> view = std::make_unique<SettingsModel>(SettingsModel::Callbacks{}, builderEnvironment());
    ActionBuilderModel& model = view->actionBuilder();
    Scripted<CustomActionBuilder::Kind> build;
    Scripted<std::optional<QString>> makeScript;
    Scripted<std::optional<Destination::ModelSuggestion>> suggestion;
    Scripted<QList<ScriptRunner::PreviewPair>> preview;
    Scripted<std::optional<QString>> validate;
    QString keywordSuggestion;
    QList<ActionDraft::NamedTag> browsers, apps, noteApps;
    // The dialog answers, in turn; none left counts as cancelled.
    QList<std::optional<QString>> panelAnswers;
    QList<ActionBuilderModel::Panel> panelsOpened;

    BuilderFixture() {
        ActionBuilderModel::Seams& s = model.seams;
        s.build = [this](QString, QString instructions) { return build(instructions); };
        s.makeScript = [this](QString instructions) { return makeScript(instructions); };
        s.suggestedViaModel = [this](QString instructions) { return suggestion(instructions); };
        s.preview = [this](QString script) { return preview(script); };
        s.validate = [this](QString script) { return validate(script); };
        s.suggested = [this](const QString&) { return keywordSuggestion; };
        s.suggestedFormat = [](const QString&) { return QStringLiteral("md"); };
        s.runningApps = [this] { return apps; };
        s.installedNoteApps = [this] { return noteApps; };
        s.openPanel = [this](ActionBuilderModel::Panel panel, ActionBuilderModel::PanelAnswer answer) {
            panelsOpened.append(panel);
            answer(panelAnswers.isEmpty() ? std::nullopt : panelAnswers.takeFirst());
        };
    }

    static QCoro::Task<QStringList> noShortcuts() { co_return QStringList(); }
    SettingsModel::Environment builderEnvironment() {
        SettingsModel::Environment env = environment();
        env.installedShortcuts = [] { return noShortcuts(); };
        env.installedBrowsers = [this] {
            QList<Destination::PickerEntry> entries;
            for (const ActionDraft::NamedTag& browser : browsers) entries.append({browser.name, browser.tag});
            return entries;
        };
        return env;
    }

    // The user fills the form and presses "Create…".
    void create(const QString& name, const QString& instructions) {
        model.newAction();
        model.setName(name);
        model.setInstructions(instructions);
        model.validateAndStartBuild();
    }

    // An import review of this script, as the sharing section opens one.
    void importReview(const QString& name, const std::optional<QString>& script) {
        model.resetBuild();
        view->actionBuilder().draft().newActionName = name;
        view->actionBuilder().draft().newActionPrompt = QStringLiteral("Shared instructions");
        view->actionBuilder().draft().importedShare = true;
        model.enterReview(script);
    }
};

}  // namespace settings_test
