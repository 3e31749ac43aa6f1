#include "Providers/OllamaProvider.h"

#include "Base/TextUtil.h"
#include "Platform/StoredSettings.h"
#include "Platform/UserDefaults.h"
#include "Providers/HttpExchange.h"
#include "Providers/OllamaResolveCache.h"
#include "Providers/ProviderError.h"
#include "Providers/ResponseDecodingError.h"

#include <QHostAddress>
#include <QNetworkRequest>

#include <nlohmann/json.hpp>

namespace {

using json = nlohmann::json;

QNetworkRequest makeRequest(const QUrl& url, bool jsonBody) {
    QNetworkRequest request(url);
    // A redirect would send the copied text on to wherever the answer points.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (jsonBody) request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    return request;
}

std::optional<json> parseJson(const QByteArray& bytes) {
    json value = json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

QString qs(const json& value) { return QString::fromStdString(value.get<std::string>()); }

// An optional field: absent and null count as missing; a value of another type fails.
bool optionalField(const json& object, const char* key, json::value_t type, const json** out) {
    *out = nullptr;
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return true;
    if (type == json::value_t::number_float ? !it->is_number() : it->type() != type) return false;
    *out = &*it;
    return true;
}

// One line of a chat reply, when it decodes.
struct ChatChunk {
    std::optional<QString> content;
    bool done = false;
    std::optional<QString> error;
};

std::optional<ChatChunk> decodeChunk(const QByteArray& line) {
    const std::optional<json> value = parseJson(line);
    if (!value || !value->is_object()) return std::nullopt;
    ChatChunk chunk;
    const json* message = nullptr;
    const json* done = nullptr;
    const json* error = nullptr;
    if (!optionalField(*value, "message", json::value_t::object, &message) ||
        !optionalField(*value, "done", json::value_t::boolean, &done) ||
        !optionalField(*value, "error", json::value_t::string, &error))
        return std::nullopt;
    if (message) {
        const json* content = nullptr;
        if (!optionalField(*message, "content", json::value_t::string, &content)) return std::nullopt;
        if (content) chunk.content = qs(*content);
    }
    if (done) chunk.done = done->get<bool>();
    if (error) chunk.error = qs(*error);
    return chunk;
}

}  // namespace

OllamaProvider::OllamaProvider(OllamaResolveCache& cache, Clock& clock, UserDefaults& defaults,
                               QNetworkAccessManager& network)
    : m_cache(&cache), m_clock(&clock), m_defaults(&defaults), m_network(&network), m_logger(QStringLiteral("ollama")) {}

QString OllamaProvider::defaultHost() { return StoredSettings::kDefaultOllamaHost; }

QUrl OllamaProvider::baseURL(const UserDefaults& defaults) {
    return QUrl(StoredSettings::string(StoredSettings::Key::ollamaHost, defaults), QUrl::StrictMode);
}

std::optional<QString> OllamaProvider::remoteHost(const UserDefaults& defaults) {
    const QString name = baseURL(defaults).host();
    if (name.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) return std::nullopt;
    const QHostAddress address(name);
    if (!address.isNull() && address.isLoopback()) return std::nullopt;
    return name;
}

QUrl OllamaProvider::endpoint(const QUrl& base, const QString& path) {
    QUrl url(base);
    QString basePath = url.path();
    if (!basePath.endsWith(QLatin1Char('/'))) basePath += QLatin1Char('/');
    url.setPath(basePath + path);
    return url;
}

QByteArray OllamaProvider::chatRequestBody(const QString& model, const TransformRequest& request) {
    nlohmann::ordered_json body;
    body["model"] = model.toStdString();
    body["messages"] = nlohmann::ordered_json::array(
        {nlohmann::ordered_json{{"role", "system"}, {"content", request.instructions.toStdString()}},
         nlohmann::ordered_json{{"role", "user"}, {"content", request.prompt.toStdString()}}});
    body["stream"] = true;
    if (request.temperature) body["options"] = nlohmann::ordered_json{{"temperature", *request.temperature}};
    body["keep_alive"] = "15m";
    return QByteArray::fromStdString(body.dump());
}

QCoro::Task<QStringList> OllamaProvider::listModels(CancellationToken cancellation) const {
    HttpExchange exchange(*m_network,
                          makeRequest(endpoint(baseURL(*m_defaults), QStringLiteral("api/tags")), false),
                          QByteArrayLiteral("GET"), {}, {kListTimeoutSeconds, &clock(), cancellation});
    const int status = co_await exchange.status();
    if (status != 200) {
        if (cancellation.isCancelled()) throw CancelledError{};
        throw ProviderError(QStringLiteral("Ollama returned an unexpected response"));
    }
    const QByteArray body = co_await exchange.readAll();
    const std::optional<json> value = parseJson(body);
    if (!value || !value->is_object() || !value->contains("models") || !(*value)["models"].is_array())
        throw ResponseDecodingError(QStringLiteral("tags"));
    QStringList names;
    for (const json& model : (*value)["models"]) {
        if (!model.is_object() || !model.contains("name") || !model["name"].is_string())
            throw ResponseDecodingError(QStringLiteral("tags"));
        names << qs(model["name"]);
    }
    co_return names;
}

QCoro::Task<QStringList> OllamaProvider::modelCapabilities(QString model, CancellationToken cancellation) const {
    const QByteArray body = QByteArray::fromStdString(json{{"model", model.toStdString()}}.dump());
    HttpExchange exchange(*m_network,
                          makeRequest(endpoint(baseURL(*m_defaults), QStringLiteral("api/show")), true),
                          QByteArrayLiteral("POST"), body, {kShowTimeoutSeconds, &clock(), cancellation});
    try {
        if (co_await exchange.status() != 200) co_return QStringList();
        const std::optional<json> value = parseJson(co_await exchange.readAll());
        const json* capabilities = nullptr;
        if (!value || !value->is_object() ||
            !optionalField(*value, "capabilities", json::value_t::array, &capabilities))
            co_return QStringList();
        QStringList names;
        if (capabilities) {
            for (const json& name : *capabilities) {
                if (!name.is_string()) co_return QStringList();
                names << qs(name);
            }
        }
        co_return names;
    } catch (const CancelledError&) {
        throw;
    } catch (...) {
        co_return QStringList();
    }
}

QCoro::Task<QString> OllamaProvider::resolveModel(CancellationToken cancellation) const {
    const QString chosen = StoredSettings::string(StoredSettings::Key::ollamaModel, *m_defaults);
    if (!chosen.isEmpty()) co_return chosen;

    const QString host = baseURL(*m_defaults).toString();
    if (const std::optional<QString> cached = m_cache->model(host, clock().now()))
        co_return *cached;

    const QStringList all = co_await listModels(cancellation);
    QStringList chat;
    for (const QString& name : all)
        if (!name.contains(QLatin1String("embed"), Qt::CaseInsensitive)) chat << name;
    if (chat.isEmpty()) throw ProviderError(QStringLiteral("no chat-capable Ollama models installed"));

    QString choice = chat.first();
    for (const QString& name : chat) {
        const QStringList capabilities = co_await modelCapabilities(name, cancellation);
        if (!capabilities.contains(QStringLiteral("thinking"))) {
            choice = name;
            break;
        }
    }
    m_cache->store(host, choice, clock().now().addMSecs(qint64(kResolveCacheSeconds * 1000)));
    co_return choice;
}

QCoro::Task<ProviderAvailability> OllamaProvider::availability() const {
    try {
        const QStringList models = co_await listModels();
        if (models.isEmpty()) co_return ProviderAvailability::unavailable(QStringLiteral("no models installed"));
        co_return ProviderAvailability::available();
    } catch (...) {
        co_return ProviderAvailability::unavailable(QStringLiteral("not running"));
    }
}

SnapshotStream OllamaProvider::transform(TransformRequest request) const { return chat(*this, std::move(request)); }

SnapshotStream OllamaProvider::chat(OllamaProvider engine, TransformRequest request) {
    if (request.cancellation.isCancelled()) throw CancelledError{};
    const QString model = co_await engine.resolveModel(request.cancellation);
    engine.m_logger.info(QStringLiteral("Transform via %1").arg(model));
    engine.m_defaults->set(QStringLiteral("ollamaLastUsedModel"), model);

    HttpExchange exchange(*engine.m_network,
                          makeRequest(endpoint(baseURL(*engine.m_defaults), QStringLiteral("api/chat")), true),
                          QByteArrayLiteral("POST"),
                          chatRequestBody(model, request),
                          {kChatTimeoutSeconds, &engine.clock(), request.cancellation, kChatDeadlineSeconds, kReadAheadBytes});
    const int status = co_await exchange.status();
    if (status != 200) {
        if (request.cancellation.isCancelled()) throw CancelledError{};
        throw ProviderError(QStringLiteral("Ollama returned HTTP %1").arg(status));
    }

    QString text;
    qint64 lines = 0;
    qint64 undecodable = 0;
    bool sawDone = false;
    while (std::optional<QByteArray> line = co_await exchange.nextLine(kMaxReplyBytes)) {
        ++lines;
        const std::optional<ChatChunk> chunk = decodeChunk(*line);
        if (!chunk) {
            ++undecodable;
            continue;
        }
        if (chunk->error) throw ProviderError::quoting(*chunk->error);
        if (chunk->content && !chunk->content->isEmpty()) {
            text += *chunk->content;
            if (text.size() > kMaxReplyBytes) throw ProviderError(QStringLiteral("Ollama's reply went over 1 MiB of text"));
            co_yield text;
        }
        if (chunk->done) {
            sawDone = true;
            break;
        }
    }
    engine.m_logger.info(QStringLiteral("Stream from %1 finished: %2 lines, %3 undecodable, done=%4, %5 chars")
                             .arg(model)
                             .arg(lines)
                             .arg(undecodable)
                             .arg(sawDone ? QStringLiteral("true") : QStringLiteral("false"))
                             .arg(TextUtil::characterCount(text)));
}
