#pragma once

#include "Actions/ScriptHelperProtocol.h"

#include <QJSEngine>
#include <QJSValue>

#include <memory>

// One empty JavaScript engine, with nothing installed into it (no console, no Qt objects, no
// file, network or timer functions), made before the request arrives so a run starts at once.
// Serves exactly one request: the helper process ends after answering.
class ScriptSandbox {
public:
    ScriptSandbox();

    // Calls transform(input) of the source.
    ScriptHelperProtocol::Answer run(const QString& source, const QString& input);
    // Whether the source evaluates and defines transform.
    ScriptHelperProtocol::Answer probe(const QString& source);

    // Stops the running script; callable from another thread.
    void interrupt();

private:
    std::unique_ptr<QJSEngine> m_engine;
    QJSValue m_wrapper;
};
