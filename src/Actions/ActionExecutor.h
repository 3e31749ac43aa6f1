#pragma once

#include "Actions/ActionInvocation.h"
#include "Actions/ActionPrompt.h"
#include "Actions/ActionSequence.h"
#include "Actions/Destination.h"
#include "Platform/Pasteboard.h"
#include "Actions/ExecutorPopup.h"
#include "Actions/FailureRecorder.h"
#include "Actions/HeadlessActionRun.h"
#include "Actions/TextAction.h"
#include "Clipboard/CopyEvent.h"
#include "Base/CancellationToken.h"
#include "Base/Clock.h"
#include "Platform/Logger.h"
#include "Providers/LLMProvider.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class ClipboardHistoryStore;
class ScriptRunner;
class EngineLoop;


// The single runner of text actions: fixed rewrites, scripts and prompts for the engine chain,
// with streaming into the popup, output checks, second attempts, split retry and the delivery
// of the result to the clipboard, the history, phone sync, a destination and an optional
// paste. One run at a time: a new run (or sequence) cancels the one before it. Main thread only.
class ActionExecutor {
public:
    // The engines in the order they are tried; called at the start of every run.
    using ProviderChain = std::function<EngineList()>;
    // Posts the synthesized paste; true when it was posted.
    using PasteSynthesizer = std::function<bool()>;
    // Hands a delivered result on (result, display title).
    using ResultPublisher = std::function<void(const QString& result, const QString& title)>;
    using ContextProvider = std::function<ActionContext(const CopyEvent&)>;

    struct Transformation {
        QString original;
        QString result;
        bool operator==(const Transformation&) const = default;
    };

    static inline const QString& kDefaultInstructions = ActionPrompt::kDefaultInstructions;

    // Results go onto the pasteboard, into the history and on to the desktop's destinations;
    // usage counts, engine demotions and the last-run line go into `defaults`; script actions
    // run through `scripts`.
    ActionExecutor(ProviderChain providerChain, Pasteboard& pasteboard, ClipboardHistoryStore& history,
                   Destination::Desktop desktop, const ScriptRunner& scripts, Clock& clock, UserDefaults& defaults);
    ~ActionExecutor();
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

    // Set by the coordinator.
    ContextProvider contextProvider;
    PasteSynthesizer pasteSynthesizer;
    ResultPublisher resultPublisher;

    const std::optional<Transformation>& lastTransformation() const { return m_lastTransformation; }
    const std::optional<QString>& lastFailure() const { return m_failures.lastFailure(); }

private:
    struct Run;
    struct RunState;

    // `unexpected` is told why, when the run ends on an error nothing in it handled.
    void startTask(std::function<QCoro::Task<>(CancellationToken)> body,
                   std::function<void(const QString&, const QString&)> unexpected);
    std::function<void(const QString&, const QString&)> unexpectedEnd(const QString& title, std::shared_ptr<ExecutorPopup> popup);
    static QCoro::Task<> drive(std::shared_ptr<Run> run, QCoro::Task<> body);
    QCoro::Task<> execute(ActionInvocation invocation, CopyEvent event, std::shared_ptr<ExecutorPopup> popup,
                          bool autoPaste, CancellationToken token);
    QCoro::Task<> executeSequence(ActionSequence sequence, QList<TextAction> steps, CopyEvent event,
                                  std::shared_ptr<ExecutorPopup> popup, bool autoTriggered, bool autoPaste,
                                  CancellationToken token);
    void stripFormatting(const ActionInvocation& invocation, const CopyEvent& event, ExecutorPopup* popup,
                         bool autoPaste);
    QCoro::Task<> runScript(QString script, ActionInvocation invocation, CopyEvent event,
                            std::shared_ptr<ExecutorPopup> popup, bool autoPaste, CancellationToken token);
    QCoro::Task<> runModel(ActionInvocation invocation, CopyEvent event, std::shared_ptr<ExecutorPopup> popup,
                           bool autoPaste, CancellationToken token);
    // One reply of an engine of the run, streamed into the popup's running phase after `displayPrefix`.
    QCoro::Task<QString> streamOnce(EngineLoop& loop, LLMProviderPtr provider, TransformRequest request,
                                    ExecutorPopup* popup, QString displayPrefix);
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
    Logger m_log;
    FailureRecorder m_failures;
    std::optional<Transformation> m_lastTransformation;
    std::shared_ptr<Run> m_current;
};
