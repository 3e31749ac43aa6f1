#pragma once

#include "Base/Clock.h"
#include "Platform/Logger.h"
#include "Providers/LLMProvider.h"

#include <QByteArray>
#include <QStringList>
#include <QUrl>

#include <optional>

class OllamaResolveCache;
class QNetworkAccessManager;
class UserDefaults;

// The engine over an Ollama server (normally on this machine), through its HTTP interface:
// "api/tags" lists the models, "api/show" gives a model's capabilities, "api/chat" streams a
// reply as one JSON object per line.
class OllamaProvider final : public LLMProvider {
public:
    // `cache` remembers the model chosen per server; time-outs and the model-choice cache run on
    // `clock`; the server and the model come from `defaults`; requests go through `network`.
    OllamaProvider(OllamaResolveCache& cache, Clock& clock, UserDefaults& defaults, QNetworkAccessManager& network);

    QString id() const override { return QStringLiteral("ollama"); }
    QString displayName() const override { return QStringLiteral("Ollama"); }
    QCoro::Task<ProviderAvailability> availability() const override;
    SnapshotStream transform(TransformRequest request) const override;

    // The installed models' names in the server's order. Throws NetworkError,
    // ResponseDecodingError or ProviderError.
    QCoro::Task<QStringList> listModels(CancellationToken cancellation = CancellationToken::none()) const;
    // The model's capability names; empty when they cannot be had. Never throws (but
    // CancelledError once cancelled).
    QCoro::Task<QStringList> modelCapabilities(QString model,
                                               CancellationToken cancellation = CancellationToken::none()) const;

    // The default of "ollamaHost" (from the settings table).
    static QString defaultHost();
    // The pull command the program suggests for a model that works well with it.
    static inline const QString kPullCommand = QStringLiteral("ollama pull gemma3:4b");
    // The server's base address: "ollamaHost" when it is a usable http(s) address, else the default.
    static QUrl baseURL(const UserDefaults& defaults);
    // The server's host name when it is another machine; none for this computer's own
    // ("localhost" or a loopback address).
    static std::optional<QString> remoteHost(const UserDefaults& defaults);
    // A path under the base address ("api/tags"), keeping any path the base address has.
    static QUrl endpoint(const QUrl& base, const QString& path);
    // The body of a chat request.
    static QByteArray chatRequestBody(const QString& model, const TransformRequest& request);

    static constexpr double kListTimeoutSeconds = 1.5;
    static constexpr double kShowTimeoutSeconds = 2.0;
    static constexpr double kChatTimeoutSeconds = 120.0;
    // However steadily it trickles, a reply ends within this, and holds no more text (nor any
    // longer line) than this.
    static constexpr double kChatDeadlineSeconds = 600.0;
    static constexpr qint64 kMaxReplyBytes = qint64(1) << 20;
    // What Qt may hold of a reply not yet read (the reader may be busy for a while).
    static constexpr qint64 kReadAheadBytes = 65536;
    static constexpr double kResolveCacheSeconds = 15.0;

private:
    // The model to chat with: "ollamaModel", a cached choice, or a fresh choice.
    QCoro::Task<QString> resolveModel(CancellationToken cancellation) const;
    static SnapshotStream chat(OllamaProvider engine, TransformRequest request);
    Clock& clock() const { return *m_clock; }

    OllamaResolveCache* m_cache;
    Clock* m_clock;
    UserDefaults* m_defaults;
    QNetworkAccessManager* m_network;
    Logger m_logger;
};
