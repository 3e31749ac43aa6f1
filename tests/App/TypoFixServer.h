#pragma once

#include "support/FakeOllamaServer.h"

#include <QByteArray>

// The copy the end-to-end tests make and the model's fix of it.
namespace e2e {

inline const QByteArray kTypoCopy = "teh cat sat";
inline const QByteArray kTypoFixed = "The cat sat.";

// The fake Ollama server offers one model, "m", that answers every chat with the fix in two
// pieces.
inline void serveTypoFix(FakeOllamaServer& server) {
    server.models = {QStringLiteral("m")};
    server.capabilities.insert(QStringLiteral("m"), {QStringLiteral("completion")});
    server.chat.lines = {{FakeOllamaServer::contentLine(QStringLiteral("The cat")), 20},
                         {FakeOllamaServer::contentLine(QStringLiteral(" sat.")), 20},
                         {FakeOllamaServer::doneLine(), 0}};
}

}  // namespace e2e
