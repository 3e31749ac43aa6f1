#pragma once

#include "Actions/ActionContextSource.h"
#include "Actions/ActionInvocation.h"
#include "Actions/ActionPrompt.h"
#include "Actions/ActionSequence.h"
#include "Actions/CommandEnvelope.h"
#include "Actions/Destination.h"
#include "Actions/EngineLoop.h"
#include "Platform/Pasteboard.h"
#include "Actions/ExecutorPopup.h"
#include "Actions/FailureRecorder.h"
#include "Actions/HeadlessActionRun.h"
#include "Actions/TextAction.h"
#include "Clipboard/CopyEvent.h"
#include "Clipboard/PasteSynthesizer.h"
#include "Base/CancellationToken.h"
#include "Base/Clock.h"
#include "Base/TaskSlot.h"
#include "Platform/Logger.h"
#include "Providers/LLMProvider.h"

#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class ClipboardHistoryStore;
class ScriptRunner;


// The single runner of text actions: fixed rewrites, scripts and prompts for the engine chain,
// with streaming into the popup, output checks, second attempts, split retry and the delivery
// of the result to the clipboard, the history, phone sync, a destination and an optional
// paste. One run at a time: a new run (or sequence) cancels the one before it. Main thread only.
class ActionExecutor : public QObject {
    Q_OBJECT
public:
    // The engines in the order they are tried; called at the start of every run.
    using ProviderChain = std::function<EngineList()>;

    struct Transformation {
        QString original;
        QString result;
        bool operator==(const Transformation&) const = default;
    };

    static inline const QString& kDefaultInstructions = ActionPrompt::kDefaultInstructions;

    // Results go onto the pasteboard, into the history and on to the desktop's destinations;
    // usage counts, engine demotions and the last-run line go into `defaults`; script actions
    // run through `scripts`. A context-using action is given what `contexts` answers for the
    // copy; `paste` posts the paste after delivery when a run asks for it.
    ActionExecutor(ProviderChain providerChain, Pasteboard& pasteboard, ClipboardHistoryStore& history,
                   Destination::Desktop desktop, const ScriptRunner& scripts, Clock& clock, UserDefaults& defaults,
                   ActionContextSource& contexts, PasteSynthesizer& paste, QObject* parent = nullptr);
    ~ActionExecutor() override;
    ActionExecutor(const ActionExecutor&) = delete;
    ActionExecutor& operator=(const ActionExecutor&) = delete;

    // Starts a run and returns at once. The popup may be null; it is held only as long as it
    // lives (`isAlive()`). `autoPaste` posts the synthesized paste after delivery.
    void run(ActionInvocation invocation, CopyEvent event, std::shared_ptr<ExecutorPopup> popup, bool autoPaste);

    // Runs a sequence's steps but the last quietly, then the last one as a popup run.
    void runSequence(ActionSequence sequence, QList<TextAction> steps, CopyEvent event,
                     std::shared_ptr<ExecutorPopup> popup, bool autoTriggered, bool autoPaste);

    // Transforms a text by one action without popup, clipboard, history or delivery: the
    // result, or nothing when the action cannot run this way or no engine gave a usable result.
    // `cancellation` is the caller's: once it fires the transform gives nothing.
    QCoro::Task<std::optional<QString>> transformText(QString text, TextAction action, std::optional<QString> language,
                                                      HeadlessActionRun::Caller caller,
                                                      CancellationToken cancellation = CancellationToken::none());

    // Stops the run in progress, if any: it writes, records and shows nothing further.
    void cancel();
    // True from a start until that run ends or is cancelled.
    bool isRunning() const;
    // Awaitable end of the current run (at once when none runs). For tests and benchmarks.
    QCoro::Task<> waitForCurrentRun();

    const std::optional<Transformation>& lastTransformation() const { return m_lastTransformation; }
    const std::optional<QString>& lastFailure() const { return m_failures.lastFailure(); }

Q_SIGNALS:
    // A run's result was put on the clipboard and into the history (result, display title).
    void resultDelivered(const QString& result, const QString& title);

private:
    struct Run;

    // `unexpected` is told why, when the run ends on an error nothing in it handled.
    void startTask(std::function<QCoro::Task<>(CancellationToken)> body,
                   std::function<void(const QString&, const QString&)> unexpected);
    std::function<void(const QString&, const QString&)> unexpectedEnd(const QString& title, std::shared_ptr<ExecutorPopup> popup);
    static QCoro::Task<> drive(TaskSlot& slot, std::shared_ptr<Run> run, QCoro::Task<> body);
    QCoro::Task<> execute(ActionInvocation invocation, CopyEvent event, std::shared_ptr<ExecutorPopup> popup,
                          bool autoPaste, CancellationToken token);
    QCoro::Task<> executeSequence(ActionSequence sequence, QList<TextAction> steps, CopyEvent event,
                                  std::shared_ptr<ExecutorPopup> popup, bool autoTriggered, bool autoPaste,
                                  CancellationToken token);
    void stripFormatting(const ActionInvocation& invocation, const CopyEvent& event, ExecutorPopup* popup,
                         bool autoPaste);
    QCoro::Task<> runScript(QString script, ActionInvocation invocation, CopyEvent event,
                            std::shared_ptr<ExecutorPopup> popup, bool autoPaste, CancellationToken token);
    // The language-model road: each available engine in turn, until one gives a result.
    QCoro::Task<> runModel(ActionInvocation invocation, CopyEvent event, std::shared_ptr<ExecutorPopup> popup,
                           bool autoPaste, CancellationToken token);
    QCoro::Task<> deliver(QString result, ActionInvocation invocation, CopyEvent event, QString engineName,
                          std::optional<QString> engineID, bool autoPaste, std::shared_ptr<ExecutorPopup> popup,
                          std::optional<Destination> overrideDestination, CancellationToken token);
    // `recorded`: the message as the log and the last-run record keep it, when it differs from the one shown.
    void recordFailure(const QString& message, const QString& title, ExecutorPopup* popup,
                       const std::optional<QString>& recorded = std::nullopt);
    EngineList providers(const TextAction& action) const;

    ProviderChain m_providerChain;
    Pasteboard& m_pasteboard;
    ClipboardHistoryStore& m_history;
    Destination::Desktop m_desktop;
    const ScriptRunner& m_scripts;
    Clock& m_clock;
    UserDefaults& m_defaults;
    ActionContextSource& m_contexts;
    PasteSynthesizer& m_paste;
    Logger m_log;
    FailureRecorder m_failures;
    std::optional<Transformation> m_lastTransformation;
    TaskSlot m_slot;
    // The run started last, while it may still be waited for.
    std::shared_ptr<Run> m_current;
};
