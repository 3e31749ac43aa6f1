#include "Actions/ScriptRunner.h"

#include <QFuture>
#include <QJSEngine>
#include <QJSValue>
#include <QPromise>

#include <qcoro/qcorofuture.h>

#include "Platform/TextUtil.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace {

const QString kNoContext = QStringLiteral("could not create a script sandbox");
const QString kNoFunction = QStringLiteral("the script must define a transform(input) function");
const QString kStuck = QStringLiteral("the script did not stop at its time limit");

// One engine's life on its worker thread, watched by a second thread that interrupts it at
// the limit and, should the engine not stop, answers for it.
template <typename T>
struct Watched {
    std::mutex mutex;
    std::condition_variable changed;
    bool finished = false;
    QJSEngine* engine = nullptr;
    QPromise<T> promise;
    std::atomic<bool> answered{false};

    void answer(T value) {
        if (answered.exchange(true)) return;
        promise.addResult(std::move(value));
        promise.finish();
    }
};

// Runs `work` with a fresh engine on a thread of its own; `stuck` is the answer given when the
// engine keeps running past the limit and the grace period.
template <typename T>
QFuture<T> onWorker(std::function<T(QJSEngine&)> work, T stuck) {
    auto state = std::make_shared<Watched<T>>();
    state->promise.start();
    QFuture<T> future = state->promise.future();

    std::thread([state, work = std::move(work), stuck = std::move(stuck)]() mutable {
        auto engine = std::make_unique<QJSEngine>();
        {
            std::lock_guard lock(state->mutex);
            state->engine = engine.get();
        }
        std::thread([state, stuck = std::move(stuck)]() mutable {
            std::unique_lock lock(state->mutex);
            if (state->changed.wait_for(lock, std::chrono::milliseconds(ScriptRunner::kTimeLimitMs),
                                        [&] { return state->finished; }))
                return;
            state->engine->setInterrupted(true);
            if (state->changed.wait_for(lock, std::chrono::milliseconds(ScriptRunner::kAbandonGraceMs),
                                        [&] { return state->finished; }))
                return;
            lock.unlock();
            state->answer(std::move(stuck));
        }).detach();

        T value = work(*engine);
        {
            std::lock_guard lock(state->mutex);
            state->finished = true;
            state->engine = nullptr;
        }
        state->changed.notify_all();
        engine.reset();
        state->answer(std::move(value));
    }).detach();
    return future;
}

// The text of a thrown value, as the user will read it.
QString exceptionText(const QJSValue& value) {
    if (value.isUndefined() || value.isNull()) return QStringLiteral("script error");
    QString text = value.toString();
    return text.isEmpty() ? QStringLiteral("script error") : text;
}

// Evaluates the whole source at the top level; the exception's text when it threw.
std::optional<QString> evaluateSource(QJSEngine& engine, const QString& source) {
    QStringList trace;
    QJSValue value = engine.evaluate(source, QString(), 1, &trace);
    // A thrown non-Error value is told apart from a normal result only by its stack trace.
    if (value.isError() || !trace.isEmpty()) return exceptionText(value);
    return std::nullopt;
}

// Calls transform(input) inside a wrapper that was made before the user's source ran, so the
// source cannot replace the conversion it relies on.
const char* kCallWrapper = R"JS((function (S) {
  return function (f, input) {
    var r;
    try { r = f(input); } catch (e) { return { ok: false, error: e }; }
    if (r === null || r === undefined) return { ok: true, text: "" };
    try { return { ok: true, text: S(r) }; } catch (e) { return { ok: true, text: "" }; }
  };
})(String))JS";

ScriptResult runInEngine(QJSEngine& engine, const QString& source, const QString& input) {
    QJSValue wrapper = engine.evaluate(QString::fromLatin1(kCallWrapper));
    if (!wrapper.isCallable()) return ScriptResult::failure(ScriptError::noContext());
    if (auto thrown = evaluateSource(engine, source)) return ScriptResult::failure(ScriptError::exception(*thrown));
    QJSValue transform = engine.globalObject().property(QStringLiteral("transform"));
    if (transform.isUndefined()) return ScriptResult::failure(ScriptError::noFunction());
    // A value that is not a function fails inside the wrapper with the engine's own text.
    QJSValue outcome = wrapper.call({transform, QJSValue(input)});
    if (outcome.isError()) return ScriptResult::failure(ScriptError::exception(exceptionText(outcome)));
    if (!outcome.property(QStringLiteral("ok")).toBool())
        return ScriptResult::failure(ScriptError::exception(exceptionText(outcome.property(QStringLiteral("error")))));
    return ScriptResult::success(outcome.property(QStringLiteral("text")).toString());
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

QCoro::Task<ScriptResult> ScriptRunner::run(QString source, QString input) {
    QFuture<ScriptResult> future = onWorker<ScriptResult>(
        [source, input](QJSEngine& engine) { return runInEngine(engine, source, input); },
        ScriptResult::failure(ScriptError::exception(kStuck)));
    co_return co_await future;
}

QCoro::Task<std::optional<QString>> ScriptRunner::validate(QString source) {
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
    QFuture<bool> probe = onWorker<bool>(
        [source](QJSEngine& engine) {
            if (evaluateSource(engine, source)) return false;
            return engine.globalObject().property(QStringLiteral("transform")).isObject();
        },
        false);
    if (!co_await probe) co_return QStringLiteral("the script must parse and define a transform(input) function");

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

QCoro::Task<QList<ScriptRunner::PreviewPair>> ScriptRunner::preview(QString source) {
    QList<PreviewPair> pairs;
    for (const QString& sample : smokeInputs()) {
        ScriptResult result = co_await run(source, sample);
        pairs.append({sample, result.isSuccess() ? result.output()
                                                 : QStringLiteral("error: ") + result.error()->description()});
    }
    co_return pairs;
}
