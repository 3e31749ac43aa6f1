#pragma once

#include "Platform/SecretServiceClient.h"

#include <QHash>
#include <QObject>

#include <memory>
#include <thread>

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;
typedef struct _GCancellable GCancellable;

// The Secret Service through libsecret's asynchronous calls, run on a thread of its own with its
// own GLib main context, so no answer (or its absence) depends on the caller's event loop. Each
// request opens its own connection to the service, so the service's prompt is known to be that
// request's. The thread starts with the first request.
// Ask from one thread (the one that made this object); replies come back there. Built into the
// keyring module, not the program: made through SecretServiceModule.
class LibsecretService final : public SecretServiceClient {
public:
    LibsecretService();
    ~LibsecretService() override;
    LibsecretService(const LibsecretService&) = delete;
    LibsecretService& operator=(const LibsecretService&) = delete;

    quint64 lookup(const QString& service, const QString& account, Reply reply, Prompted prompted) override;
    quint64 store(const QString& service, const QString& account, const QString& label, const QString& secret,
                  Reply reply, Prompted prompted) override;
    void cancel(quint64 request) override;

    struct Call;

private:
    quint64 submit(std::unique_ptr<Call> call, Reply reply, Prompted prompted);
    void startThread();
    void deliver(quint64 request, Answer answer);
    void tellPrompted(quint64 request);

    struct Pending {
        Reply reply;
        Prompted prompted;
        GCancellable* cancellable = nullptr;
    };
    QObject m_home;  // replies are posted to it
    QHash<quint64, Pending> m_pending;
    quint64 m_next = 0;
    GMainContext* m_context = nullptr;
    GMainLoop* m_loop = nullptr;
    std::thread m_thread;
};
