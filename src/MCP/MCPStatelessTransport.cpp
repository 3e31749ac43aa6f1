#include "MCP/MCPStatelessTransport.h"

#include "Base/JsonUtil.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QUuid>

namespace {

constexpr int kInvalidRequest = -32600;
constexpr int kParseError = -32700;

enum class Kind { invalid, request, notification, response };

bool isID(const nlohmann::json& id) { return id.is_string() || id.is_number(); }

Kind classify(const nlohmann::json& m) {
    if (!m.is_object()) return Kind::invalid;
    const auto version = m.find("jsonrpc");
    if (version == m.end() || *version != "2.0") return Kind::invalid;
    const auto method = m.find("method");
    const auto id = m.find("id");
    if (method != m.end()) {
        if (!method->is_string()) return Kind::invalid;
        const auto params = m.find("params");
        if (params != m.end() && !params->is_object() && !params->is_array()) return Kind::invalid;
        if (id == m.end()) return Kind::notification;
        return isID(*id) ? Kind::request : Kind::invalid;
    }
    if (id == m.end() || !isID(*id)) return Kind::invalid;
    return (m.contains("result") != m.contains("error")) ? Kind::response : Kind::invalid;
}

// The text of a top-level "id" that is a number the parser keeps only approximately (one
// beyond 64 bits, or with a fraction or exponent), as the client wrote it.
struct IDLexeme : nlohmann::json::json_sax_t {
    int depth = 0;
    bool atID = false;
    std::optional<std::string> lexeme;

    bool value() {
        if (depth == 1) atID = false;
        return true;
    }
    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t& text) override {
        if (depth == 1 && atID) lexeme = text;
        return value();
    }
    bool string(string_t&) override { return value(); }
    bool binary(binary_t&) override { return value(); }
    bool start_object(std::size_t) override {
        if (depth == 1) atID = false;
        ++depth;
        return true;
    }
    bool key(string_t& name) override {
        if (depth == 1) atID = name == "id";
        return true;
    }
    bool end_object() override {
        --depth;
        return true;
    }
    bool start_array(std::size_t) override {
        if (depth == 1) atID = false;
        ++depth;
        return true;
    }
    bool end_array() override {
        --depth;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

bool sameDigest(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

}  // namespace

MCPStatelessTransport::MCPStatelessTransport(std::vector<Validator> pipeline, Dispatch dispatch)
    : m_pipeline(std::move(pipeline)), m_dispatch(std::move(dispatch)) {}

std::optional<QString> MCPStatelessTransport::header(const Request& request, const QString& name) {
    for (auto it = request.headers.cbegin(); it != request.headers.cend(); ++it)
        if (it.key().compare(name, Qt::CaseInsensitive) == 0) return it.value();
    return std::nullopt;
}

QByteArray MCPStatelessTransport::encode(const nlohmann::json& value) {
    return QByteArray::fromStdString(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

nlohmann::json MCPStatelessTransport::errorMessage(const nlohmann::json& id, int code, const QString& message) {
    return {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message.toStdString()}}}};
}

MCPStatelessTransport::Response MCPStatelessTransport::errorResponse(const Refusal& refusal, const nlohmann::json& id) {
    const QString prefix =
        refusal.code == kParseError ? QStringLiteral("Parse error: Invalid JSON") : QStringLiteral("Invalid Request");
    return Response{refusal.status,
                    {{QStringLiteral("Content-Type"), QStringLiteral("application/json")}},
                    encode(errorMessage(id, refusal.code, prefix + QStringLiteral(": ") + refusal.text))};
}

const nlohmann::json* MCPStatelessTransport::requestID(const nlohmann::json& message) {
    if (!message.is_object()) return nullptr;
    const auto method = message.find("method");
    const auto id = message.find("id");
    if (method == message.end() || !method->is_string() || id == message.end() || id->is_null()) return nullptr;
    return &*id;
}

void MCPStatelessTransport::handle(const Request& request, std::function<void(Response)> done) {
    // The only parse of the body. Malformed UTF-8 makes it unreadable JSON; a depth bound keeps
    // hostile nesting away from everything that recurses over a value.
    nlohmann::json message(nlohmann::json::value_t::discarded);
    if (request.body && JsonUtil::nestingDepth(*request.body, kMaxNesting) <= kMaxNesting)
        message = nlohmann::json::parse(request.body->begin(), request.body->end(), nullptr, false);
    // A refusal names the request's id whenever the body gives one, so the client can match it.
    // A numeric id the parser could not keep exactly travels as a stand-in text, which the
    // reply's bytes turn back into the number as the client wrote it.
    std::optional<std::pair<std::string, std::string>> rawID;
    if (message.is_object() && message.contains("id") && message["id"].is_number_float()) {
        IDLexeme sax;
        nlohmann::json::sax_parse(request.body->begin(), request.body->end(), &sax);
        if (sax.lexeme) {
            const std::string standIn = "quillory-number-id-" + QUuid::createUuid().toString(QUuid::Id128).toStdString();
            message["id"] = standIn;
            rawID = std::pair{nlohmann::json(standIn).dump(), *sax.lexeme};
        }
    }
    if (rawID)
        done = [done = std::move(done), rawID](Response response) {
            if (response.body)
                if (const qsizetype at = response.body->indexOf(QByteArray::fromStdString(rawID->first)); at >= 0)
                    response.body->replace(at, qsizetype(rawID->first.size()), QByteArray::fromStdString(rawID->second));
            done(std::move(response));
        };
    const nlohmann::json* named = requestID(message);
    const nlohmann::json id = named ? *named : nlohmann::json(nullptr);
    const auto refuse = [&](int status, int code, const QString& text) { done(errorResponse({status, code, text}, id)); };
    if (m_terminated) return refuse(404, kInvalidRequest, QStringLiteral("Not Found: Transport has been terminated"));
    if (request.method.toUpper() != QStringLiteral("POST"))
        return refuse(405, kInvalidRequest, QStringLiteral("Method Not Allowed"));
    if (!request.body || request.body->isEmpty()) return refuse(400, kParseError, QStringLiteral("Empty request body"));
    const Kind kind = message.is_discarded() ? Kind::invalid : classify(message);
    if (kind == Kind::invalid) return refuse(400, kParseError, QStringLiteral("Invalid JSON-RPC message"));
    for (const Validator& validate : m_pipeline)
        if (std::optional<Refusal> refusal = validate(request)) return done(errorResponse(*refusal, id));
    if (kind != Kind::request) return done(Response{202, {}, std::nullopt});
    m_dispatch(std::move(message), [done = std::move(done)](nlohmann::json response) {
        done(Response{200, {{QStringLiteral("Content-Type"), QStringLiteral("application/json")}}, encode(response)});
    });
}

MCPStatelessTransport::Validator MCPStatelessTransport::bearerToken(const QString& token) {
    const QByteArray expected = QCryptographicHash::hash((QStringLiteral("Bearer ") + token).toUtf8(), QCryptographicHash::Sha256);
    return [expected](const Request& request) -> std::optional<Refusal> {
        const std::optional<QString> value = header(request, QStringLiteral("Authorization"));
        // Digests of equal length, compared in constant time: the token never leaks by timing.
        if (value && sameDigest(QCryptographicHash::hash(value->toUtf8(), QCryptographicHash::Sha256), expected))
            return std::nullopt;
        return Refusal{401, kInvalidRequest, QStringLiteral("Missing or invalid bearer token")};
    };
}

MCPStatelessTransport::Validator MCPStatelessTransport::loopbackOrigin() {
    return [](const Request& request) -> std::optional<Refusal> {
        static const QRegularExpression host(QStringLiteral(R"(^(127\.0\.0\.1|localhost|\[::1\]):[0-9]+$)"));
        static const QRegularExpression origin(QStringLiteral(R"(^http://(127\.0\.0\.1|localhost|\[::1\]):[0-9]+$)"));
        if (const auto value = header(request, QStringLiteral("Host")); value && !host.match(*value).hasMatch())
            return Refusal{421, kInvalidRequest, QStringLiteral("Misdirected Request: Host header not allowed")};
        if (const auto value = header(request, QStringLiteral("Origin")); value && !origin.match(*value).hasMatch())
            return Refusal{403, kInvalidRequest, QStringLiteral("Forbidden: Origin not allowed")};
        return std::nullopt;
    };
}

MCPStatelessTransport::Validator MCPStatelessTransport::acceptsJSON() {
    return [](const Request& request) -> std::optional<Refusal> {
        const QString accept = header(request, QStringLiteral("Accept")).value_or(QString());
        for (const QString& part : accept.split(u','))
            if (part.trimmed().startsWith(QStringLiteral("application/json"))) return std::nullopt;
        return Refusal{406, kInvalidRequest, QStringLiteral("Not Acceptable: Client must accept application/json")};
    };
}

MCPStatelessTransport::Validator MCPStatelessTransport::jsonContentType() {
    return [](const Request& request) -> std::optional<Refusal> {
        const QString type = header(request, QStringLiteral("Content-Type")).value_or(QString());
        if (type.section(u';', 0, 0).trimmed() == QStringLiteral("application/json")) return std::nullopt;
        return Refusal{415, kInvalidRequest, QStringLiteral("Unsupported Media Type: Content-Type must be application/json")};
    };
}
