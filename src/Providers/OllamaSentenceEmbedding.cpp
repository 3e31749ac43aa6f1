#include "Providers/OllamaSentenceEmbedding.h"

#include "Base/JsonUtil.h"
#include "Providers/HttpExchange.h"
#include "Providers/NetworkError.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>

#include <cmath>

namespace {

using json = nlohmann::json;

// The server's address for the log: no user name, password, path or query.
QString serverForLog(const QUrl& url) {
    return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
        .toString();
}

}  // namespace

OllamaSentenceEmbedding::OllamaSentenceEmbedding(std::function<QUrl(const QString&)> endpoint, Clock& clock,
                                                 QNetworkAccessManager& network)
    : m_endpoint(std::move(endpoint)), m_clock(clock), m_network(network) {}

OllamaSentenceEmbedding::~OllamaSentenceEmbedding() = default;

QString OllamaSentenceEmbedding::modelID() const {
    return QStringLiteral("ollama-embed-v1:") + QLatin1String(kModel);
}

QByteArray OllamaSentenceEmbedding::embedRequestBody(const QString& text) {
    return QByteArray::fromStdString(nlohmann::ordered_json{{"model", kModel}, {"input", text.toStdString()}}.dump());
}

QCoro::Task<OllamaSentenceEmbedding::Answer> OllamaSentenceEmbedding::post(QString path, QByteArray body) {
    QNetworkRequest request(m_endpoint(path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // Redirects are not followed: the texts go to the configured server only.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // The whole request ends within the time-out; no shorter idle limit.
    HttpExchange::Options options;
    options.clock = &m_clock;
    options.deadlineSeconds = kRequestTimeoutSeconds;
    options.idleTimeoutSeconds = kRequestTimeoutSeconds;
    HttpExchange exchange(m_network, request, QByteArrayLiteral("POST"), body, options);
    Answer answer;
    try {
        answer.status = co_await exchange.status();
        if (answer.status != 0) answer.body = co_await exchange.readAll();
    } catch (const NetworkError&) {
        // What the network layer said is the reason given; a body cut short stays cut short.
    }
    if (answer.status == 0) answer.error = exchange.transportError();
    co_return answer;
}

QCoro::Task<SentenceEmbedding::Preparation> OllamaSentenceEmbedding::prepare() {
    const QString server = serverForLog(m_endpoint(QString()));
    const QByteArray body = QByteArray::fromStdString(json{{"model", kModel}}.dump());
    const Answer answer = co_await post(QStringLiteral("api/show"), body);
    if (answer.status == 200) co_return Preparation{Preparation::Outcome::ready, {}};
    if (answer.status == 404)
        co_return Preparation{Preparation::Outcome::assetsUnavailable,
                              QStringLiteral("%1 is not installed on the Ollama server").arg(QLatin1String(kModel))};
    if (answer.status != 0)
        co_return Preparation{Preparation::Outcome::loadFailed,
                              QStringLiteral("the Ollama server at %1 answered HTTP %2").arg(server).arg(answer.status)};
    co_return Preparation{Preparation::Outcome::loadFailed,
                          QStringLiteral("no answer from the Ollama server at %1 (%2)").arg(server, answer.error)};
}

QCoro::Task<std::optional<std::vector<double>>> OllamaSentenceEmbedding::embed(QString text) {
    const Answer answer = co_await post(QStringLiteral("api/embed"), embedRequestBody(text));
    if (answer.status != 200) co_return std::nullopt;
    const json doc = JsonUtil::parse(answer.body);
    if (!doc.is_object() || !doc.contains("embeddings") || !doc["embeddings"].is_array() ||
        doc["embeddings"].empty() || !doc["embeddings"][0].is_array())
        co_return std::nullopt;
    std::vector<double> vector;
    vector.reserve(doc["embeddings"][0].size());
    for (const json& element : doc["embeddings"][0]) {
        if (!element.is_number()) co_return std::nullopt;
        vector.push_back(element.get<double>());
    }
    co_return vector;
}
