#include "Actions/ScriptRunner.h"

#include "Actions/ScriptHelperProtocol.h"
#include "Base/Clock.h"
#include "Base/CompanionProgram.h"
#include "Platform/Logger.h"
#include "Base/TextUtil.h"

#include <QDir>
#include <QFuture>
#include <QProcess>

#include <QPromise>
#include <QRegularExpression>
#include <QThread>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <csignal>
#include <memory>

#include <sys/prctl.h>
#include <sys/resource.h>

namespace {

using ScriptHelperProtocol::Status;

const QString kNoContext = QStringLiteral("could not create a script sandbox");
const QString kNoFunction = QStringLiteral("the script must define a transform(input) function");
const QString kStuck = QStringLiteral("the script did not stop at its time limit");

// The helper's limits. Its address space covers the engine's own reservations with room for
// ordinary scripts; the processor limit is a backstop behind the wall-clock kill.
constexpr rlim_t kAddressSpaceBytes = rlim_t(1) << 30;
constexpr rlim_t kCpuSeconds = 3;
constexpr rlim_t kStackBytes = rlim_t(8) << 20;
// An answer larger than this is not read further: the run fails instead.
constexpr qint64 kMaxAnswerBytes = qint64(64) << 20;

// Runs in the child between fork and exec: only async-signal-safe calls.
void limitHelper() {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const struct {
        int resource;
        rlim_t soft;
        rlim_t hard;
    } limits[] = {
        {RLIMIT_AS, kAddressSpaceBytes, kAddressSpaceBytes},
        {RLIMIT_CPU, kCpuSeconds, kCpuSeconds + 1},
        {RLIMIT_STACK, kStackBytes, kStackBytes},
        {RLIMIT_CORE, 0, 0},
    };
    for (const auto& limit : limits) {
        const rlimit value{limit.soft, limit.hard};
        setrlimit(limit.resource, &value);
    }
}

std::unique_ptr<QProcess> startHelper(const QString& program) {
    auto process = std::make_unique<QProcess>();
    process->setProgram(program);
    process->setWorkingDirectory(QDir::rootPath());
    // The copied text and the script are all it gets: none of Quillory's environment.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process->setProcessEnvironment(environment);
    process->setStandardErrorFile(QProcess::nullDevice());
    process->setChildProcessModifier(limitHelper);
    process->start(QIODevice::ReadWrite);
    return process;
}

void stopHelper(std::unique_ptr<QProcess> process) {
    if (!process || process->state() == QProcess::NotRunning) return;
    process->kill();
    process->waitForFinished(1000);
}

}  // namespace

// The helper that waits for the next run, so a run skips the program's start-up; only runs on
// the runner's own thread use it. Shared with the runs in flight, which hand their helper back.
struct ScriptRunner::Helpers {
    Helpers(QString program, Clock& clock) : program(std::move(program)), clock(clock) {}

    QString program;
    Clock& clock;
    QThread* home = QThread::currentThread();
    std::unique_ptr<QProcess> ready;
    bool closed = false;  // the runner is gone: nothing waits any more
    int ended = 0;

    ~Helpers() { stopHelper(std::move(ready)); }

    bool isHome() const { return !closed && QThread::currentThread() == home; }

    std::unique_ptr<QProcess> take() {
        std::unique_ptr<QProcess> process;
        if (isHome()) process = std::move(ready);
        if (!process || process->state() == QProcess::NotRunning) process = startHelper(program);
        return process;
    }

    // A helper that answered in order waits for the next run; one that died is replaced at
    // once, so the next run still finds one ready. Only one waits: any other is told to end.
    void giveBack(std::unique_ptr<QProcess> process) {
        const bool alive = process && process->state() != QProcess::NotRunning;
        if (!isHome() || (ready && ready->state() != QProcess::NotRunning)) {
            if (alive) {
                process->closeWriteChannel();
                QProcess* ending = process.release();
                QObject::connect(ending, &QProcess::finished, ending, &QObject::deleteLater);
            }
            return;
        }
        ready = alive ? std::move(process) : startHelper(program);
    }
};

namespace {

// What came back from one helper.
struct Exchange {
    std::optional<ScriptHelperProtocol::Answer> answer;
    std::optional<ScriptError> failure;
};

QString signalReason(int signal) {
    switch (signal) {
    case SIGSEGV:
    case SIGBUS:
    case SIGILL:
        return QStringLiteral("the script crashed its sandbox (it nests or recurses too deeply)");
    case SIGABRT: return QStringLiteral("the script ran out of memory in its sandbox");
    case SIGXCPU: return QStringLiteral("the script used up its processor time");
    default: return QStringLiteral("the script's sandbox ended unexpectedly (signal %1)").arg(signal);
    }
}

Exchange failed(QString reason) { return Exchange{std::nullopt, ScriptError::exception(std::move(reason))}; }

// Sends one request to a helper and waits for its answer, killing the helper at the time limit
// plus the grace period. Every way a helper can fail becomes the run's failure with its reason.
QCoro::Task<Exchange> exchange(std::shared_ptr<ScriptRunner::Helpers> helpers, QByteArray request) {
    std::unique_ptr<QProcess> process = helpers->take();
    struct State {
        QPromise<void> ended;
        bool over = false;
        bool killedForTime = false;
        bool tooLarge = false;
        QByteArray answer;
        void end() {
            if (over) return;
            over = true;
            ended.finish();
        }
        bool complete() const {
            const std::optional<qsizetype> length = ScriptHelperProtocol::frameLength(answer);
            return length && answer.size() >= ScriptHelperProtocol::kFrameHeaderBytes + *length;
        }
    };
    auto state = std::make_shared<State>();
    state->ended.start();
    QProcess* helper = process.get();
    // The connections of this run end with it; a helper kept for the next run starts clean.
    auto connections = std::make_unique<QObject>();
    QObject::connect(helper, &QProcess::finished, connections.get(), [state] { state->end(); });
    QObject::connect(helper, &QProcess::errorOccurred, connections.get(), [state](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) state->end();
    });
    QObject::connect(helper, &QProcess::readyReadStandardOutput, connections.get(), [state, helper] {
        state->answer += helper->readAllStandardOutput();
        const std::optional<qsizetype> length = ScriptHelperProtocol::frameLength(state->answer);
        if (length && *length > kMaxAnswerBytes) {
            state->tooLarge = true;
            helper->kill();
        } else if (state->complete()) {
            state->end();
        }
    });
    if (helper->state() == QProcess::NotRunning) co_return Exchange{std::nullopt, ScriptError::noContext()};

    helper->write(ScriptHelperProtocol::frame(request));
    // The helper's own limit stops a runaway script; this wall-clock one stops a helper that hangs.
    // It ends with the connections, so it is cancelled with them.
    std::unique_ptr<ClockTimer> limit = helpers->clock.schedule(
        (ScriptRunner::kTimeLimitMs + ScriptRunner::kAbandonGraceMs) / 1000.0, [state, helper] {
            state->killedForTime = true;
            helper->kill();
        });
    co_await state->ended.future();
    limit.reset();
    connections.reset();
    ++helpers->ended;

    const bool started = helper->error() != QProcess::FailedToStart;
    const bool exited = helper->state() == QProcess::NotRunning;
    const QProcess::ExitStatus exitStatus = helper->exitStatus();
    const int exitCode = helper->exitCode();
    const qsizetype length = ScriptHelperProtocol::frameLength(state->answer).value_or(0);
    const bool exact = state->complete() && state->answer.size() == ScriptHelperProtocol::kFrameHeaderBytes + length;
    std::optional<ScriptHelperProtocol::Answer> answer;
    if (exact) answer = ScriptHelperProtocol::decodeAnswer(state->answer.mid(ScriptHelperProtocol::kFrameHeaderBytes));
    if (answer && !answer->last) {
        helpers->giveBack(std::move(process));
    } else {
        stopHelper(std::move(process));
        helpers->giveBack(nullptr);
    }

    if (!started) co_return Exchange{std::nullopt, ScriptError::noContext()};
    if (answer) co_return Exchange{std::move(answer), std::nullopt};
    if (state->killedForTime) co_return failed(kStuck);
    if (state->tooLarge) co_return failed(QStringLiteral("the script's result is too large"));
    if (!exited || exitStatus == QProcess::NormalExit) {
        if (exited && exitCode == ScriptHelperProtocol::kExitOutOfMemory)
            co_return failed(QStringLiteral("the script ran out of memory in its sandbox"));
        if (exited && exitCode != 0)
            co_return failed(QStringLiteral("the script's sandbox ended unexpectedly (exit code %1)").arg(exitCode));
        co_return failed(QStringLiteral("the script's sandbox gave an unreadable answer"));
    }
    co_return failed(signalReason(exitCode));
}

ScriptError errorOf(const ScriptHelperProtocol::Answer& answer) {
    switch (answer.status) {
    case Status::noContext: return ScriptError::noContext();
    case Status::noFunction: return ScriptError::noFunction();
    default: return ScriptError::thrown(answer.text);
    }
}

qsizetype occurrences(const QString& haystack, const QString& needle) {
    qsizetype count = 0;
    for (qsizetype at = haystack.indexOf(needle); at >= 0; at = haystack.indexOf(needle, at + 1)) ++count;
    return count;
}

}  // namespace

QString ScriptError::description() const {
    switch (m_kind) {
    case Kind::exception: return m_message;
    case Kind::noContext: return kNoContext;
    case Kind::noFunction: return kNoFunction;
    }
    return m_message;
}

QString ScriptError::loggable() const {
    if (!m_quotesInput) return description();
    static const QRegularExpression errorName(QStringLiteral("^([A-Za-z]*Error)\\b"));
    const QRegularExpressionMatch match = errorName.match(m_message);
    const QString secret = Logger::privateValue(m_message);
    return match.hasMatch() ? match.captured(1) + QStringLiteral(": ") + secret : secret;
}

const QStringList& ScriptRunner::forbiddenAPIs() {
    static const QStringList list = {
        QStringLiteral("window."),        QStringLiteral("document."), QStringLiteral("navigator."),
        QStringLiteral("location."),      QStringLiteral("fetch("),    QStringLiteral("XMLHttpRequest"),
        QStringLiteral("alert("),         QStringLiteral("require("),  QStringLiteral("import("),
        QStringLiteral("Blob("),          QStringLiteral("new Audio"), QStringLiteral("createObjectURL"),
        QStringLiteral("setTimeout("),    QStringLiteral("setInterval("),
    };
    return list;
}

const QStringList& ScriptRunner::smokeInputs() {
    static const QStringList list = {
        QStringLiteral("https://example.com/p?q=test"),
        QStringLiteral("hello world, here are 42 things"),
        QStringLiteral("1718012345"),
        QStringLiteral("someone@example.org"),
        QStringLiteral("1Z999AA10123456784"),
    };
    return list;
}

ScriptRunner::ScriptRunner(QString helperPath, Clock& clock)
    : m_helpers(std::make_shared<Helpers>(std::move(helperPath), clock)) {}

ScriptRunner::~ScriptRunner() {
    // Runs still in flight keep what they share; the waiting helper ends now.
    m_helpers->closed = true;
    stopHelper(std::move(m_helpers->ready));
}

QString ScriptRunner::installedHelperPath() {
    return CompanionProgram::path(QString::fromLatin1(ScriptHelperProtocol::kProgramName));
}

int ScriptRunner::endedExchanges() const { return m_helpers->ended; }

void ScriptRunner::prepare() {
    Helpers& helpers = *m_helpers;
    if (helpers.isHome() && (!helpers.ready || helpers.ready->state() == QProcess::NotRunning))
        helpers.ready = startHelper(helpers.program);
}

QCoro::Task<ScriptResult> ScriptRunner::run(QString source, QString input) const {
    Exchange done = co_await exchange(m_helpers, ScriptHelperProtocol::encodeRequest(ScriptHelperProtocol::Mode::run, source, input));
    if (done.failure) co_return ScriptResult::failure(*done.failure);
    if (done.answer->status == Status::success) co_return ScriptResult::success(done.answer->text);
    co_return ScriptResult::failure(errorOf(*done.answer));
}

QCoro::Task<std::optional<QString>> ScriptRunner::validate(QString source) const {
    for (const QString& fragment : forbiddenAPIs()) {
        if (!source.contains(fragment)) continue;
        QString name = fragment;
        if (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char('('))) name.chop(1);
        co_return QStringLiteral("the script uses ") + name +
            QStringLiteral(", which does not exist in the sandbox — there is no browser or network; "
                           "to open or search something, return the https:// URL instead");
    }
    if (source.contains(QStringLiteral("instanceof String")))
        co_return QStringLiteral("`input` is always a plain string primitive, so `instanceof String` is always false "
                                 "and the function never runs — drop the check (typeof input is always \"string\")");
    if (occurrences(source, QStringLiteral("input")) < 2)
        co_return QStringLiteral("the function never uses `input` — the result must be built from the copied text; "
                                 "for delivery actions, `return input` is the whole script");

    // The probe runs under the same limit as a run, so a top-level endless loop cannot hang it.
    Exchange probe =
        co_await exchange(m_helpers, ScriptHelperProtocol::encodeRequest(ScriptHelperProtocol::Mode::probe, source, {}));
    const bool defined = probe.answer && probe.answer->status == Status::success;
    if (!defined) co_return QStringLiteral("the script must parse and define a transform(input) function");

    QStringList outputs;
    for (const QString& sample : smokeInputs()) {
        ScriptResult result = co_await run(source, sample);
        if (!result.isSuccess())
            co_return QStringLiteral("transform(\"") + TextUtil::prefixCharacters(sample, 40) + QStringLiteral("…\") threw: ") +
                result.error()->description();
        outputs.append(result.output());
    }
    bool allEmpty = std::all_of(outputs.begin(), outputs.end(),
                                [](const QString& o) { return TextUtil::trimmedWhitespaceAndNewlines(o).isEmpty(); });
    if (allEmpty)
        co_return QStringLiteral("the script returned an empty result for every sample input (a URL, prose, a timestamp, "
                                 "an email, a tracking number) — its matching logic probably never matches anything");
    if (outputs.count(outputs.first()) == outputs.size())
        co_return QStringLiteral("the script returns the identical output for every input — it ignores the copied text; "
                                 "build the result from `input` (for delivery actions, `return input` is enough)");
    co_return std::nullopt;
}

QCoro::Task<QList<ScriptRunner::PreviewPair>> ScriptRunner::preview(QString source) const {
    QList<PreviewPair> pairs;
    for (const QString& sample : smokeInputs()) {
        ScriptResult result = co_await run(source, sample);
        pairs.append({sample, result.isSuccess() ? result.output()
                                                 : QStringLiteral("error: ") + result.error()->description()});
    }
    co_return pairs;
}
