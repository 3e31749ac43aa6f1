#pragma once

#include "Platform/SecretServiceClient.h"

#include <QHash>

#include <map>

// A Secret Service in memory. Each mode answers at once, fails at once, or keeps the request
// open until the test answers it (or the caller cancels it).
class FakeSecretServiceClient final : public SecretServiceClient {
public:
    enum class Mode { answers, fails, silent };
    Mode mode = Mode::answers;
    QHash<QString, QString> items;  // "service/account" → secret
    QStringList asked;              // "lookup service/account" or "store service/account"
    QList<quint64> cancelled;

    static QString key(const QString& service, const QString& account) { return service + u'/' + account; }

    quint64 lookup(const QString& service, const QString& account, Reply reply, Prompted prompted) override {
        lastPrompted = std::move(prompted);
        asked << QStringLiteral("lookup ") + key(service, account);
        const auto it = items.constFind(key(service, account));
        return answer(std::move(reply), it == items.constEnd() ? std::nullopt : std::optional<QString>(*it));
    }
    quint64 store(const QString& service, const QString& account, const QString&, const QString& secret,
                  Reply reply, Prompted prompted) override {
        lastPrompted = std::move(prompted);
        asked << QStringLiteral("store ") + key(service, account);
        if (mode == Mode::answers) items.insert(key(service, account), secret);
        return answer(std::move(reply), std::nullopt);
    }
    void cancel(quint64 request) override {
        cancelled << request;
        open.erase(request);
    }
    // The requests still waiting for an answer.
    std::map<quint64, Reply> open;
    // How the last request tells its caller that the service prompts.
    Prompted lastPrompted;

private:
    quint64 answer(Reply reply, std::optional<QString> secret) {
        const quint64 id = ++m_next;
        switch (mode) {
        case Mode::answers: reply({std::move(secret), {}}); break;
        case Mode::fails: reply({std::nullopt, QStringLiteral("Object does not exist at path “/org/freedesktop/secrets/collection/login”")}); break;
        case Mode::silent: open.emplace(id, std::move(reply)); break;
        }
        return id;
    }
    quint64 m_next = 0;
};
