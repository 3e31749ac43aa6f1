#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

class Clock;

#include <memory>
#include <optional>
#include <variant>

// Why a script run gave no output.
class ScriptError {
public:
    enum class Kind { exception, noContext, noFunction };

    static ScriptError exception(QString message) { return ScriptError(Kind::exception, std::move(message)); }
    // An exception the script or its engine raised: its text can quote the copied text.
    static ScriptError thrown(QString message) {
        ScriptError e(Kind::exception, std::move(message));
        e.m_quotesInput = true;
        return e;
    }
    static ScriptError noContext() { return ScriptError(Kind::noContext, {}); }
    static ScriptError noFunction() { return ScriptError(Kind::noFunction, {}); }

    Kind kind() const { return m_kind; }
    // The exception's own text for `exception`.
    const QString& message() const { return m_message; }
    // What the user is shown.
    QString description() const;
    // The description for the log and the last-run record: a thrown text only as its error
    // name ("TypeError: <private>"), since it can quote the copied text.
    QString loggable() const;

    bool operator==(const ScriptError&) const = default;

private:
    ScriptError(Kind kind, QString message) : m_kind(kind), m_message(std::move(message)) {}
    Kind m_kind;
    QString m_message;
    bool m_quotesInput = false;
};

// The outcome of one run: the output text, or why there is none.
class ScriptResult {
public:
    static ScriptResult success(QString output) { return ScriptResult(std::move(output)); }
    static ScriptResult failure(ScriptError error) { return ScriptResult(std::move(error)); }

    bool isSuccess() const { return std::holds_alternative<QString>(m_value); }
    // The output; empty for a failure.
    QString output() const { return isSuccess() ? std::get<QString>(m_value) : QString(); }
    // The failure; nothing for a success.
    std::optional<ScriptError> error() const {
        if (isSuccess()) return std::nullopt;
        return std::get<ScriptError>(m_value);
    }

private:
    explicit ScriptResult(QString output) : m_value(std::move(output)) {}
    explicit ScriptResult(ScriptError error) : m_value(std::move(error)) {}
    std::variant<QString, ScriptError> m_value;
};

// Runs a script action's JavaScript: the source defines `transform(input)`, which is called
// with the copied text. Every run, check and preview gets a brand-new JavaScript engine in a
// helper process of its own (quillory-script-helper, beside the program), with nothing
// installed into it (no console, no Qt objects, no file, network or timer functions), under
// limits on its memory, processor time and stack, and is stopped after one second. A script
// that crashes the engine or runs out of memory ends only its helper; the run then fails with
// the reason. The caller's thread only waits for the answer, so a runaway script never blocks
// the program. One runner holds the helper that waits for the next run; the composition root
// builds it and hands it to whoever runs scripts.
class ScriptRunner {
public:
    static constexpr int kTimeLimitMs = 1000;

    struct PreviewPair {
        QString input;
        QString output;
    };

    // `helperPath` is the helper program; the wall-clock kill of a hung helper runs on `clock`.
    // Built on the application's thread: only runs started there use the waiting helper.
    ScriptRunner(QString helperPath, Clock& clock);
    ~ScriptRunner();
    ScriptRunner(const ScriptRunner&) = delete;
    ScriptRunner& operator=(const ScriptRunner&) = delete;

    QCoro::Task<ScriptResult> run(QString source, QString input) const;
    // A sentence saying what is wrong with the source, or nothing when it passes.
    QCoro::Task<std::optional<QString>> validate(QString source) const;
    // What the source makes of each sample input, in sample order.
    QCoro::Task<QList<PreviewPair>> preview(QString source) const;

    // Source fragments that cannot work in the sandbox, in the order they are tested.
    static const QStringList& forbiddenAPIs();
    // The five sample inputs of `validate` and `preview`.
    static const QStringList& smokeInputs();

    // Kills a helper whose engine ignores its interruption this long after the limit.
    static constexpr int kAbandonGraceMs = 500;

    // The helper program beside the running executable.
    static QString installedHelperPath();
    // Starts the helper that waits for the first run, so even that one is quick. Call on the
    // runner's thread.
    void prepare();
    // Exchanges with a helper that have ended, answered or not (tests wait on it).
    int endedExchanges() const;

    struct Helpers;

private:
    std::shared_ptr<Helpers> m_helpers;
};
