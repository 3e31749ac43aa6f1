#pragma once

#include "Actions/OutputAcceptance.h"
#include "Actions/TextAction.h"
#include "Base/CancellationToken.h"
#include "Platform/Logger.h"
#include "Providers/LLMProvider.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class Clock;
class Pasteboard;
class UserDefaults;
class PopupPanelController;

// Runs the three text entries that other programs reach over D-Bus ("fix", "organize",
// "translate"): reads the text they send, runs the built-in action on the engines directly,
// shows progress and the result in the popup, and answers the caller with the result (also
// written to the clipboard as our own write). One request at a time. Main thread only.
class ServicesProvider : public QObject {
    Q_OBJECT
public:
    static constexpr double timeout = 25.0;          // seconds until a request gives up
    static constexpr double languageTimeout = 20.0;  // seconds the language question waits
    static constexpr qsizetype kMaxNamedActionCharacters = 64;  // of an unknown action's name in its notice

    static inline const QString busyError = QStringLiteral("Quillory: another service request is already running");
    static inline const QString instructions = QStringLiteral(
        "You are a text transformation tool. Reply with only the transformed text — no preamble, no "
        "explanations, no Markdown code fences (```), and no quotation marks around the output.");

    // The answer to a caller: the result, or an error text that starts with "Quillory: ".
    struct Outcome {
        std::optional<QString> result;
        QString error;
        bool ok() const { return result.has_value(); }
    };
    using Reply = std::function<void(const Outcome&)>;

    // One transformation to run and the checks its output must pass.
    struct Job {
        QString prompt;
        QString trimmedInput;
        std::optional<double> minRatio, maxRatio;
        bool mustDiffer = false;
    };
    struct Result {
        QString text;
        QString engine;
    };
    using Progress = std::function<void(const QString&)>;
    using Transform = std::function<QCoro::Task<std::optional<Result>>(Job, CancellationToken, Progress)>;

    // What the requests show and run on, fixed at construction.
    struct Hooks {
        // The popup that shows progress and results; none is fine.
        PopupPanelController* popup = nullptr;
        // The engines in trial order, as the coordinator hands them (none when empty).
        std::function<EngineList()> engines{};
        // How a job runs (default: runTransform over engines()); tests script it.
        Transform transform{};
    };

    // The clock, the defaults (where the last run is noted) and the clipboard have to be handed in.
    ServicesProvider(Clock* clock, UserDefaults* defaults, Pasteboard* pasteboard, Hooks hooks,
                     QObject* parent = nullptr);
    ~ServicesProvider() override;

    // Handles one request: `text` as the caller sent it, `userData` the entry's action id.
    // `reply` is called exactly once, possibly before this returns.
    void perform(const std::optional<QString>& text, const std::optional<QString>& userData, Reply reply);
    bool isBusy() const { return m_serviceInFlight; }

    // Tries the engines in order and gives the first acceptable output with its engine's name.
    static QCoro::Task<std::optional<Result>> runTransform(EngineList engines, Job job, CancellationToken cancellation,
                                                           Progress onProgress);
    // Whether an output passes the job's checks.
    static bool accepts(const Job& job, const QString& output);
    static OutputAcceptance::Rules rulesOf(const Job& job);

private:
    struct Request;
    void earlyFailure(const QString& message, const Reply& reply);
    void askLanguage(const std::shared_ptr<Request>& request, const QStringList& languages,
                     std::function<void(std::optional<QString>)> onAnswer);
    void run(const TextAction& action, const std::shared_ptr<Request>& request, const std::optional<QString>& language);
    void finish(const std::shared_ptr<Request>& request, std::optional<Result> result);
    void answer(const std::shared_ptr<Request>& request, const Outcome& outcome);

    Clock& clock() const;
    Pasteboard& pasteboard() const;

    Logger m_log{QStringLiteral("services")};
    Clock* m_clock;
    UserDefaults* m_defaults;
    Pasteboard* m_pasteboard;
    const QPointer<PopupPanelController> m_popup;
    const std::function<EngineList()> m_engines;
    const Transform m_transform;
    bool m_serviceInFlight = false;
    std::shared_ptr<Request> m_current;  // the request in flight
};
