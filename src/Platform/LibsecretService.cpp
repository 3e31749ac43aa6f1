#include "Platform/LibsecretService.h"

#include <QByteArray>
#include <QMetaObject>

#include <libsecret/secret.h>

namespace {

const SecretSchema* schema() {
    static const SecretSchema s = {
        "ai.quillory.Quillory.Secret",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

QString takeError(GError* error) {
    const QString text = error && error->message ? QString::fromUtf8(error->message) : QStringLiteral("unknown error");
    if (error) g_error_free(error);
    return text;
}

}  // namespace

// One request, made on the asking thread and run on the service's thread.
struct LibsecretService::Call {
    enum class Kind { lookup, store } kind = Kind::lookup;
    QByteArray service, account, label, secret;
    GCancellable* cancellable = nullptr;  // the call's own reference
    quint64 request = 0;
    LibsecretService* owner = nullptr;

    ~Call() {
        if (cancellable) g_object_unref(cancellable);
    }

    void answer(Answer a) {
        LibsecretService* service = owner;
        const quint64 id = request;
        QMetaObject::invokeMethod(
            &service->m_home, [service, id, a = std::move(a)]() mutable { service->deliver(id, std::move(a)); },
            Qt::QueuedConnection);
    }

    // On the service's thread: starts the asynchronous call; its callback takes the Call back.
    static gboolean begin(gpointer data) {
        auto* call = static_cast<Call*>(data);
        if (call->kind == Kind::lookup) {
            secret_password_lookup(schema(), call->cancellable, &Call::looked, call, "service",
                                   call->service.constData(), "account", call->account.constData(), nullptr);
        } else {
            secret_password_store(schema(), SECRET_COLLECTION_DEFAULT, call->label.constData(),
                                  call->secret.constData(), call->cancellable, &Call::stored, call, "service",
                                  call->service.constData(), "account", call->account.constData(), nullptr);
        }
        return G_SOURCE_REMOVE;
    }

    static void looked(GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Call> call(static_cast<Call*>(data));
        GError* error = nullptr;
        gchar* found = secret_password_lookup_finish(result, &error);
        Answer a;
        if (error) a.error = takeError(error);
        if (found) {
            a.secret = QString::fromUtf8(found);
            secret_password_free(found);
        }
        call->answer(std::move(a));
    }

    static void stored(GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Call> call(static_cast<Call*>(data));
        GError* error = nullptr;
        const gboolean ok = secret_password_store_finish(result, &error);
        Answer a;
        if (!ok || error) a.error = takeError(error);
        call->answer(std::move(a));
    }
};

LibsecretService::LibsecretService()
    : m_context(g_main_context_new()), m_loop(g_main_loop_new(m_context, FALSE)) {
    m_thread = std::thread([context = m_context, loop = m_loop] {
        // libsecret and GDBus call back in the thread-default context of the thread that asked.
        g_main_context_push_thread_default(context);
        g_main_loop_run(loop);
        g_main_context_pop_thread_default(context);
    });
}

LibsecretService::~LibsecretService() {
    for (const Pending& p : std::as_const(m_pending)) {
        g_cancellable_cancel(p.cancellable);
        g_object_unref(p.cancellable);
    }
    m_pending.clear();
    // Quit from inside the loop, so a loop that has not begun to run yet cannot miss it. The
    // loop only dispatches asynchronous calls, so the join does not wait on the service.
    g_main_context_invoke(
        m_context,
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        m_loop);
    m_thread.join();
    g_main_loop_unref(m_loop);
    g_main_context_unref(m_context);
}

quint64 LibsecretService::lookup(const QString& service, const QString& account, Reply reply) {
    auto call = std::make_unique<Call>();
    call->kind = Call::Kind::lookup;
    call->service = service.toUtf8();
    call->account = account.toUtf8();
    return submit(std::move(call), std::move(reply));
}

quint64 LibsecretService::store(const QString& service, const QString& account, const QString& label,
                                const QString& secret, Reply reply) {
    auto call = std::make_unique<Call>();
    call->kind = Call::Kind::store;
    call->service = service.toUtf8();
    call->account = account.toUtf8();
    call->label = label.toUtf8();
    call->secret = secret.toUtf8();
    return submit(std::move(call), std::move(reply));
}

quint64 LibsecretService::submit(std::unique_ptr<Call> call, Reply reply) {
    const quint64 id = ++m_next;
    GCancellable* cancellable = g_cancellable_new();
    m_pending.insert(id, Pending{std::move(reply), cancellable});
    call->cancellable = G_CANCELLABLE(g_object_ref(cancellable));
    call->request = id;
    call->owner = this;
    g_main_context_invoke(m_context, &Call::begin, call.release());
    return id;
}

void LibsecretService::cancel(quint64 request) {
    const auto it = m_pending.find(request);
    if (it == m_pending.end()) return;
    g_cancellable_cancel(it->cancellable);
    g_object_unref(it->cancellable);
    m_pending.erase(it);
}

void LibsecretService::deliver(quint64 request, Answer answer) {
    const auto it = m_pending.find(request);
    if (it == m_pending.end()) return;  // cancelled meanwhile
    Pending pending = std::move(*it);
    m_pending.erase(it);
    g_object_unref(pending.cancellable);
    if (pending.reply) pending.reply(std::move(answer));
}
