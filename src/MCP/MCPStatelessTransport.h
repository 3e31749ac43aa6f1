#pragma once

#include "MCP/MCPHTTPListener.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

// The JSON-RPC over one HTTP POST that the MCP endpoint speaks, without sessions: the body is
// parsed once, with a nesting limit, before anything looks at it; then the method and body
// checks, then a pipeline of request checks in order (the first objection decides), then the
// message goes to the dispatcher. Used from the listener's thread.
class MCPStatelessTransport {
public:
    using Request = MCPHTTPListener::Request;
    using Response = MCPHTTPListener::Response;
    // Why a check turns a request away: the HTTP status, the JSON-RPC code and the text.
    struct Refusal {
        int status;
        int code;
        QString text;
    };
    // nullopt: the request passes this check.
    using Validator = std::function<std::optional<Refusal>(const Request&)>;
    // Answers one JSON-RPC request (an object with "method" and "id") with its JSON-RPC
    // response; done may be called later and from another thread.
    using Dispatch = std::function<void(nlohmann::json request, std::function<void(nlohmann::json)> done)>;

    MCPStatelessTransport(std::vector<Validator> pipeline, Dispatch dispatch);

    void handle(const Request& request, std::function<void(Response)> done);
    // After this every request is refused with 404.
    void terminate() { m_terminated = true; }

    // The value of a header, its name matched ignoring case.
    static std::optional<QString> header(const Request& request, const QString& name);
    // JSON-RPC nests a few levels; deeper bodies are refused unread.
    static constexpr int kMaxNesting = 64;

    // A JSON-RPC error reply; "Invalid Request: …" or "Parse error: Invalid JSON: …".
    static Response errorResponse(const Refusal& refusal, const nlohmann::json& id = nullptr);
    // The id a message asks to be answered under: an object with a text "method" and an "id"
    // that is not null; nullptr otherwise.
    static const nlohmann::json* requestID(const nlohmann::json& message);
    static nlohmann::json errorMessage(const nlohmann::json& id, int code, const QString& message);
    static QByteArray encode(const nlohmann::json& value);

    // The checks of the pipeline.
    static Validator bearerToken(const QString& token);
    static Validator loopbackOrigin();
    static Validator acceptsJSON();
    static Validator jsonContentType();

private:
    std::vector<Validator> m_pipeline;
    Dispatch m_dispatch;
    std::atomic<bool> m_terminated{false};
};
