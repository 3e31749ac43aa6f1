#include "ScriptHelper/ScriptSandbox.h"

#include <QStringList>

#include <optional>

using ScriptHelperProtocol::Answer;
using ScriptHelperProtocol::Status;

namespace {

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

}  // namespace

ScriptSandbox::ScriptSandbox() : m_engine(std::make_unique<QJSEngine>()) {
    m_wrapper = m_engine->evaluate(QString::fromLatin1(kCallWrapper));
}

void ScriptSandbox::interrupt() { m_engine->setInterrupted(true); }

Answer ScriptSandbox::run(const QString& source, const QString& input) {
    if (!m_wrapper.isCallable()) return {Status::noContext, {}};
    if (auto thrown = evaluateSource(*m_engine, source)) return {Status::exception, *thrown};
    QJSValue transform = m_engine->globalObject().property(QStringLiteral("transform"));
    if (transform.isUndefined()) return {Status::noFunction, {}};
    // A value that is not a function fails inside the wrapper with the engine's own text.
    QJSValue outcome = m_wrapper.call({transform, QJSValue(input)});
    if (outcome.isError()) return {Status::exception, exceptionText(outcome)};
    if (!outcome.property(QStringLiteral("ok")).toBool())
        return {Status::exception, exceptionText(outcome.property(QStringLiteral("error")))};
    return {Status::success, outcome.property(QStringLiteral("text")).toString()};
}

Answer ScriptSandbox::probe(const QString& source) {
    if (auto thrown = evaluateSource(*m_engine, source)) return {Status::exception, *thrown};
    if (m_engine->globalObject().property(QStringLiteral("transform")).isObject()) return {Status::success, {}};
    return {Status::noFunction, {}};
}
