#pragma once

#include "Platform/SecretServiceClient.h"
#include "Platform/SharedLibrary.h"

#include <QObject>

#include <memory>

// The Secret Service client over libsecret (LibsecretService) is built as a module of its own,
// "quillory-keyring.so", beside the program or in its libexec folder, and opened by the first
// request: libsecret, GIO and the libraries GIO brings are not mapped by a session that never
// asks the keyring. When the module cannot be opened every request fails with the reason, on
// the asking thread and never within the call, as a service that failed would.
// Ask from one thread (the one that made this object); replies come back there.
class SecretServiceModule final : public SecretServiceClient {
public:
    static constexpr const char* kFileName = "quillory-keyring.so";
    // Where the running program finds the module.
    static QString defaultPath();

    explicit SecretServiceModule(const QString& path);
    ~SecretServiceModule() override;
    SecretServiceModule(const SecretServiceModule&) = delete;
    SecretServiceModule& operator=(const SecretServiceModule&) = delete;

    quint64 lookup(const QString& service, const QString& account, Reply reply, Prompted prompted) override;
    quint64 store(const QString& service, const QString& account, const QString& label, const QString& secret,
                  Reply reply, Prompted prompted) override;
    void cancel(quint64 request) override;

private:
    // The module's client, made at the first request; null when the module could not be opened.
    SecretServiceClient* client();
    quint64 refuse(Reply reply);

    SharedLibrary m_library;
    bool m_tried = false;
    std::unique_ptr<SecretServiceClient> m_client;
    // Requests refused for want of the module have their own numbers, far from the client's.
    quint64 m_nextRefused = quint64(1) << 62;
    QList<quint64> m_refused;  // refused, their answer not yet delivered
    QObject m_home;            // refusals are posted to it
};

// The one function the module exports: a new client, owned by the caller.
extern "C" SecretServiceClient* quillory_make_secret_service();
