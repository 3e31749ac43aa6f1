#include "Services/ServicesProvider.h"

#include "Base/Required.h"

#include "Actions/ActionRegistry.h"
#include "Actions/EngineLoop.h"
#include "Actions/OutputAcceptance.h"
#include "Actions/RunRecord.h"
#include "Clipboard/ClipboardWriter.h"
#include "Clipboard/CopyEvent.h"
#include "Base/Clock.h"
#include "Platform/Pasteboard.h"
#include "Base/TextUtil.h"
#include "Popup/PopupPanelController.h"

namespace {

QString count(const QString& text) { return QString::number(TextUtil::characterCount(text)); }

}  // namespace

// One request between its start and its answer.
struct ServicesProvider::Request {
    Reply reply;
    QString text;                 // as the caller sent it
    qint64 changeCount = 0;       // the clipboard's when the request came in
    QString displayName;
    CancellationToken cancellation;
    bool settled = false;         // answered: later progress and results are dropped
    std::unique_ptr<ClockTimer> deadline;
    std::unique_ptr<ClockTimer> languageDeadline;
    bool languageAnswered = false;
};

ServicesProvider::ServicesProvider(Clock* clock, UserDefaults* defaults, Pasteboard* pasteboard, Hooks hooks,
                                   QObject* parent)
    : QObject(parent),
      m_clock(&required(clock, "clock")),
      m_defaults(&required(defaults, "defaults")),
      m_pasteboard(&required(pasteboard, "pasteboard")),
      m_popup(hooks.popup),
      m_engines(std::move(hooks.engines)),
      m_transform(std::move(hooks.transform)) {}

ServicesProvider::~ServicesProvider() = default;

Clock& ServicesProvider::clock() const { return *m_clock; }
Pasteboard& ServicesProvider::pasteboard() const { return *m_pasteboard; }

void ServicesProvider::perform(const std::optional<QString>& text, const std::optional<QString>& userData,
                               Reply reply) {
    if (m_serviceInFlight) {
        // The request in flight keeps the flag.
        reply(Outcome{std::nullopt, busyError});
        return;
    }
    m_serviceInFlight = true;

    if (!text || TextUtil::trimmedWhitespaceAndNewlines(*text).isEmpty()) {
        earlyFailure(QStringLiteral("the app did not provide any selected text"), reply);
        return;
    }
    // Callers on the bus can send anything: no more text than a copy may hold.
    // (Counted only as far as the limit: a caller can send megabytes.)
    if (TextUtil::prefixCharacters(*text, CopyEvent::kTooLongCharacters).size() < text->size()) {
        earlyFailure(QStringLiteral("the selected text is longer than 8,000 characters"), reply);
        return;
    }
    std::optional<TextAction> action;
    if (userData) {
        for (const TextAction& candidate : ActionRegistry::defaults())
            if (candidate.id == *userData) {
                action = candidate;
                break;
            }
    }
    if (!action) {
        // The caller's word goes into a notice and the log: a short part of it is enough.
        QString named = userData.value_or(QStringLiteral("nil"));
        if (TextUtil::characterCount(named) > kMaxNamedActionCharacters)
            named = TextUtil::prefixCharacters(named, kMaxNamedActionCharacters) + QStringLiteral("…");
        earlyFailure(QStringLiteral("unknown service action “") + named + QStringLiteral("”"), reply);
        return;
    }

    auto request = std::make_shared<Request>();
    request->reply = std::move(reply);
    request->text = *text;
    request->changeCount = pasteboard().changeCount();

    if (!action->languages || action->languages->isEmpty()) {
        run(*action, request, std::nullopt);
        return;
    }
    QPointer<ServicesProvider> self(this);
    askLanguage(request, *action->languages, [self, request, action = *action](std::optional<QString> language) {
        if (!self) return;
        if (!language) {
            self->m_log.info(QStringLiteral("Service translate cancelled — no language chosen"));
            RunRecord::stamp(QStringLiteral("CANCELLED Service Translate — no language chosen"), self->clock(),
                             *self->m_defaults);
            self->answer(request, Outcome{std::nullopt, QStringLiteral("Quillory: translation cancelled")});
            return;
        }
        self->run(action, request, language);
    });
}

void ServicesProvider::earlyFailure(const QString& message, const Reply& reply) {
    m_log.error(QStringLiteral("Service failed early: ") + message);
    RunRecord::stamp(QStringLiteral("FAILED Service — ") + message, clock(), *m_defaults);
    if (m_popup) m_popup->showNotice(QStringLiteral("Quillory service: ") + message, false);
    m_serviceInFlight = false;
    reply(Outcome{std::nullopt, QStringLiteral("Quillory: ") + message});
}

void ServicesProvider::askLanguage(const std::shared_ptr<Request>& request, const QStringList& languages,
                                   std::function<void(std::optional<QString>)> onAnswer) {
    if (!m_popup) {
        onAnswer(QStringLiteral("Spanish"));
        return;
    }
    std::weak_ptr<Request> weak = request;
    auto settle = [weak, onAnswer](std::optional<QString> language) {
        auto r = weak.lock();
        if (!r || r->languageAnswered) return;
        r->languageAnswered = true;
        onAnswer(std::move(language));
    };
    m_popup->showLanguageChoice(languages, settle);
    QPointer<PopupPanelController> shown = m_popup;
    request->languageDeadline = clock().schedule(languageTimeout, [weak, settle, shown] {
        auto r = weak.lock();
        if (!r || r->languageAnswered) return;
        if (shown) shown->dismiss();
        settle(std::nullopt);
    });
    m_current = request;  // keeps the question alive while it waits
}

void ServicesProvider::run(const TextAction& action, const std::shared_ptr<Request>& request,
                           const std::optional<QString>& language) {
    m_current = request;
    request->languageDeadline.reset();
    request->displayName = action.title + (language ? QStringLiteral(" → ") + *language : QString());
    m_log.info(QStringLiteral("Service request: %1 (%2 chars)").arg(request->displayName, count(request->text)));
    if (m_popup) m_popup->showRunning(request->displayName, QString(), false);

    QString prompt = action.promptTemplate;
    if (language) prompt.replace(QStringLiteral("{{language}}"), *language);
    prompt.replace(QStringLiteral("{{text}}"), request->text);
    Job job{prompt, TextUtil::trimmedWhitespaceAndNewlines(request->text), action.minOutputRatio,
            action.maxOutputRatio, action.outputMustDiffer};

    QPointer<ServicesProvider> self(this);
    request->deadline = clock().schedule(timeout, [self, weak = std::weak_ptr<Request>(request)] {
        if (auto r = weak.lock(); r && self) self->finish(r, std::nullopt);
    });

    Transform runner = m_transform;
    if (!runner) {
        runner = [self](Job j, CancellationToken token, Progress progress) {
            EngineList list = (self && self->m_engines) ? self->m_engines() : EngineList{};
            return runTransform(std::move(list), std::move(j), std::move(token), std::move(progress));
        };
    }
    Progress progress = [self, weak = std::weak_ptr<Request>(request)](const QString& partial) {
        auto r = weak.lock();
        if (!self || !r || r->settled) return;
        if (self->m_popup) self->m_popup->updatePartial(partial);
    };
    [](QPointer<ServicesProvider> self, std::shared_ptr<Request> request, Transform runner, Job job,
       Progress progress) -> QCoro::Task<> {
        std::optional<Result> result;
        try {
            result = co_await runner(std::move(job), request->cancellation, std::move(progress));
        } catch (...) {
            result.reset();
        }
        if (self && !request->settled) self->finish(request, std::move(result));
    }(self, request, std::move(runner), std::move(job), std::move(progress));
}

void ServicesProvider::finish(const std::shared_ptr<Request>& request, std::optional<Result> result) {
    if (request->settled) return;
    request->settled = true;
    const QString name = request->displayName;

    if (result && !result->engine.isEmpty()) {
        // Only over the clipboard as it was when the request came in: a copy the user made
        // while we waited is never replaced.
        if (!ClipboardWriter::write(result->text, request->changeCount, pasteboard()))
            m_log.info(QStringLiteral("Service %1: the clipboard changed meanwhile; the result went only to the caller")
                           .arg(name));
        if (m_popup) {
            m_popup->model().setResultExpanded(false);
            PopupPhase::Done done;
            done.engine = result->engine;
            done.resultText = result->text;
            m_popup->model().setPhase(done);
            m_popup->anchorToCorner();
            m_popup->panel().setFrame(m_popup->clampedFrame(m_popup->panel().frame().size()));
            m_popup->scheduleTimeout(PopupPanelController::resultPreviewDelay);
        }
        m_log.info(QStringLiteral("Service %1 completed via %2 (%3 chars)").arg(name, result->engine, count(result->text)));
        RunRecord::stamp(QStringLiteral("Service ") + name + QStringLiteral(" via ") + result->engine + QStringLiteral(" (") +
                             count(request->text) + QStringLiteral(" chars in → ") + count(result->text) +
                             QStringLiteral(" out)"),
                         clock(), *m_defaults);
        answer(request, Outcome{result->text, QString()});
        return;
    }

    request->cancellation.cancel();
    m_log.error(QStringLiteral("Service %1 failed or timed out").arg(name));
    RunRecord::stamp(QStringLiteral("FAILED Service ") + name + QStringLiteral(" — no result within 25s"), clock(),
                     *m_defaults);
    if (m_popup) m_popup->fail(name + QStringLiteral(": no engine produced a result"));
    answer(request, Outcome{std::nullopt, QStringLiteral("Quillory: the transformation did not produce a result")});
}

void ServicesProvider::answer(const std::shared_ptr<Request>& request, const Outcome& outcome) {
    request->settled = true;
    Reply reply = std::move(request->reply);
    if (m_current == request) m_current.reset();
    m_serviceInFlight = false;
    if (reply) reply(outcome);
}

OutputAcceptance::Rules ServicesProvider::rulesOf(const Job& job) {
    // A service caller waits for text: no reply is never its result.
    return OutputAcceptance::Rules{job.minRatio, job.maxRatio, job.mustDiffer, false};
}

bool ServicesProvider::accepts(const Job& job, const QString& output) {
    return OutputAcceptance::judge(output, job.trimmedInput, rulesOf(job)) == OutputAcceptance::Verdict::accepted;
}

QCoro::Task<std::optional<ServicesProvider::Result>> ServicesProvider::runTransform(EngineList engines, Job job,
                                                                                    CancellationToken cancellation,
                                                                                    Progress onProgress) {
    // Named locals only: temporaries inside a co_await expression are not safe with this compiler.
    TransformRequest request{instructions, job.prompt, std::nullopt, cancellation};
    const OutputAcceptance::Rules rules = rulesOf(job);
    const EngineLoop::Progress progress = onProgress;
    const Logger log(QStringLiteral("services"));
    const std::optional<EngineLoop::Reply> reply = co_await EngineLoop::firstAccepted(
        std::move(engines), std::move(request), job.trimmedInput, rules, cancellation, progress, log);
    if (!reply) co_return std::nullopt;
    Result result{reply->text, reply->engineName};
    co_return result;
}
