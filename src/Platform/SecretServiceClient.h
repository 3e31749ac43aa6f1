#pragma once

#include <QString>

#include <functional>
#include <optional>

// The desktop's Secret Service, asked without waiting for it. Each answer comes once, on the
// thread that asked, unless the request was cancelled first; the service may never answer.
class SecretServiceClient {
public:
    // The secret of a lookup (none when there is no such item); error is set when the
    // service failed.
    struct Answer {
        std::optional<QString> secret;
        QString error;
    };
    using Reply = std::function<void(Answer)>;

    virtual ~SecretServiceClient() = default;

    // Each returns the request's number, for cancel().
    virtual quint64 lookup(const QString& service, const QString& account, Reply reply) = 0;
    virtual quint64 store(const QString& service, const QString& account, const QString& label,
                          const QString& secret, Reply reply) = 0;
    // Gives up the request: its reply never runs.
    virtual void cancel(quint64 request) = 0;
};
