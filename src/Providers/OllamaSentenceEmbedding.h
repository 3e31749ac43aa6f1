#pragma once

#include "Base/Clock.h"
#include "Platform/SentenceEmbedding.h"

#include <QUrl>

#include <functional>

class QNetworkAccessManager;

// Sentence vectors from the embedding model of an Ollama server: preparation asks the server
// about the model ("api/show"), each text is one "api/embed" request.
class OllamaSentenceEmbedding final : public SentenceEmbedding {
public:
    static constexpr const char* kModel = "nomic-embed-text";
    static constexpr double kRequestTimeoutSeconds = 30;

    // `endpoint` gives the address of a path of the server ("api/embed") at the time of each
    // request; the requests go through `network`.
    OllamaSentenceEmbedding(std::function<QUrl(const QString& path)> endpoint, Clock& clock,
                            QNetworkAccessManager& network);
    ~OllamaSentenceEmbedding() override;

    QString modelID() const override;
    QCoro::Task<Preparation> prepare() override;
    QCoro::Task<std::optional<std::vector<double>>> embed(QString text) override;

    // The body of an embed request.
    static QByteArray embedRequestBody(const QString& text);

private:
    struct Answer {
        int status = 0;  // 0: no HTTP answer
        QString error;   // the network error when there was no answer
        QByteArray body;
    };
    QCoro::Task<Answer> post(QString path, QByteArray body);

    std::function<QUrl(const QString&)> m_endpoint;
    Clock& m_clock;
    QNetworkAccessManager& m_network;
};
