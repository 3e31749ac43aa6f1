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
        bool dismissed = false;  // the user dismissed the service's own prompt
    };
    using Reply = std::function<void(Answer)>;
    // The service shows a prompt of its own for the request (a locked keyring asks for its
    // password): the answer now takes as long as the user does. On the asking thread, before
    // the reply.
    using Prompted = std::function<void()>;

    virtual ~SecretServiceClient() = default;

    // Each returns the request's number, for cancel().
    virtual quint64 lookup(const QString& service, const QString& account, Reply reply, Prompted prompted) = 0;
    virtual quint64 store(const QString& service, const QString& account, const QString& label,
                          const QString& secret, Reply reply, Prompted prompted) = 0;
    // Gives up the request: neither of its callbacks runs any more.
    virtual void cancel(quint64 request) = 0;
};
