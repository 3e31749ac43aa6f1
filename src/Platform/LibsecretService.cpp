#include "Platform/LibsecretService.h"

#include "Platform/SecretServiceModule.h"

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
    SecretService* connection = nullptr;  // the call's own, opened for it
    bool promptDismissed = false;

    ~Call() {
        if (connection) {
            g_object_set_data(G_OBJECT(connection), kCallKey, nullptr);
            g_object_unref(connection);
        }
        if (cancellable) g_object_unref(cancellable);
    }

    void answer(Answer a) {
        LibsecretService* service = owner;
        const quint64 id = request;
        QMetaObject::invokeMethod(
            &service->m_home, [service, id, a = std::move(a)]() mutable { service->deliver(id, std::move(a)); },
            Qt::QueuedConnection);
    }

    void prompted() {
        LibsecretService* service = owner;
        const quint64 id = request;
        QMetaObject::invokeMethod(&service->m_home, [service, id] { service->tellPrompted(id); }, Qt::QueuedConnection);
    }

    static constexpr const char* kCallKey = "quillory-call";

    // On the service's thread: opens the connection; its callback takes the Call back.
    static gboolean begin(gpointer data) {
        auto* call = static_cast<Call*>(data);
        secret_service_open(promptWatchingServiceType(), nullptr, SECRET_SERVICE_OPEN_SESSION, call->cancellable,
                            &Call::opened, call);
        return G_SOURCE_REMOVE;
    }

    static void opened(GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Call> call(static_cast<Call*>(data));
        GError* error = nullptr;
        call->connection = secret_service_open_finish(result, &error);
        if (!call->connection) {
            call->answer({std::nullopt, takeError(error)});
            return;
        }
        if (error) g_error_free(error);
        g_object_set_data(G_OBJECT(call->connection), kCallKey, call.get());
        GHashTable* attributes = secret_attributes_build(schema(), "service", call->service.constData(), "account",
                                                         call->account.constData(), nullptr);
        Call* running = call.release();
        if (running->kind == Kind::lookup) {
            secret_service_lookup(running->connection, schema(), attributes, running->cancellable, &Call::looked, running);
        } else {
            SecretValue* value = secret_value_new(running->secret.constData(), running->secret.size(), "text/plain");
            secret_service_store(running->connection, schema(), attributes, SECRET_COLLECTION_DEFAULT,
                                 running->label.constData(), value, running->cancellable, &Call::stored, running);
            secret_value_unref(value);
        }
        g_hash_table_unref(attributes);
    }

    static void looked(GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Call> call(static_cast<Call*>(data));
        GError* error = nullptr;
        SecretValue* found = secret_service_lookup_finish(call->connection, result, &error);
        Answer a;
        if (call->promptDismissed) {
            if (error) g_error_free(error);
            a.error = kDismissed;  // the keyring stayed locked
            a.dismissed = true;
        } else if (error) {
            a.error = takeError(error);
        }
        if (found) {
            gsize length = 0;
            const gchar* bytes = secret_value_get(found, &length);
            a.secret = QString::fromUtf8(bytes, qsizetype(length));
            secret_value_unref(found);
        }
        call->answer(std::move(a));
    }

    static void stored(GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Call> call(static_cast<Call*>(data));
        GError* error = nullptr;
        const gboolean ok = secret_service_store_finish(call->connection, result, &error);
        Answer a;
        if (call->promptDismissed) {
            // Nothing was stored: the user dismissed the keyring's prompt.
            if (error) g_error_free(error);
            a.error = kDismissed;
            a.dismissed = true;
        } else if (!ok || error) {
            a.error = takeError(error);
        }
        call->answer(std::move(a));
    }

    static inline const QString kDismissed = QStringLiteral("the keyring's prompt was dismissed");

    // A connection that tells its call when the service prompts, and when the prompt ends
    // without a result (dismissed).
    struct WatchingService {
        SecretService parent;
    };
    struct WatchingServiceClass {
        SecretServiceClass parent;
    };

    static Call* of(SecretService* service) { return static_cast<Call*>(g_object_get_data(G_OBJECT(service), kCallKey)); }

    // libsecret's own prompt step cannot end when the user dismisses the prompt (it returns
    // neither a result nor an error, which its task refuses), so the operation would wait for
    // ever: this one runs the prompt itself and ends a dismissed one with an error.
    static void promptAsync(SecretService* self, SecretPrompt* prompt, const GVariantType* type,
                            GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
        if (Call* call = of(self)) call->prompted();
        GTask* task = g_task_new(self, cancellable, callback, data);
        g_task_set_task_data(task, g_object_ref(prompt), g_object_unref);
        secret_prompt_perform(prompt, nullptr, type, cancellable, &Call::performed, task);
    }

    static void performed(GObject* source, GAsyncResult* result, gpointer data) {
        GTask* task = G_TASK(data);
        GError* error = nullptr;
        GVariant* value = secret_prompt_perform_finish(SECRET_PROMPT(source), result, &error);
        if (value) {
            g_task_return_pointer(task, value, reinterpret_cast<GDestroyNotify>(g_variant_unref));
        } else {
            if (!error) {
                if (Call* call = of(static_cast<SecretService*>(g_task_get_source_object(task)))) call->promptDismissed = true;
                error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "the prompt was dismissed");
            }
            g_task_return_error(task, error);
        }
        g_object_unref(task);
    }

    static GVariant* promptFinish(SecretService*, GAsyncResult* result, GError** error) {
        return static_cast<GVariant*>(g_task_propagate_pointer(G_TASK(result), error));
    }

    static void classInit(gpointer klass, gpointer) {
        auto* own = SECRET_SERVICE_CLASS(klass);
        own->prompt_async = &Call::promptAsync;
        own->prompt_finish = &Call::promptFinish;
    }

    static GType promptWatchingServiceType() {
        static const GType type = g_type_register_static_simple(
            SECRET_TYPE_SERVICE, "QuilloryPromptWatchingService", sizeof(WatchingServiceClass), &Call::classInit,
            sizeof(WatchingService), nullptr, GTypeFlags(0));
        return type;
    }
};

LibsecretService::LibsecretService()
    : m_context(g_main_context_new()), m_loop(g_main_loop_new(m_context, FALSE)) {}

void LibsecretService::startThread() {
    // Started by the first request, not with the object: most sessions never ask the keyring.
    if (m_thread.joinable()) return;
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
    if (m_thread.joinable()) {
        g_main_context_invoke(
            m_context,
            [](gpointer loop) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            m_loop);
        m_thread.join();
    }
    g_main_loop_unref(m_loop);
    g_main_context_unref(m_context);
}

quint64 LibsecretService::lookup(const QString& service, const QString& account, Reply reply, Prompted prompted) {
    auto call = std::make_unique<Call>();
    call->kind = Call::Kind::lookup;
    call->service = service.toUtf8();
    call->account = account.toUtf8();
    return submit(std::move(call), std::move(reply), std::move(prompted));
}

quint64 LibsecretService::store(const QString& service, const QString& account, const QString& label,
                                const QString& secret, Reply reply, Prompted prompted) {
    auto call = std::make_unique<Call>();
    call->kind = Call::Kind::store;
    call->service = service.toUtf8();
    call->account = account.toUtf8();
    call->label = label.toUtf8();
    call->secret = secret.toUtf8();
    return submit(std::move(call), std::move(reply), std::move(prompted));
}

quint64 LibsecretService::submit(std::unique_ptr<Call> call, Reply reply, Prompted prompted) {
    const quint64 id = ++m_next;
    GCancellable* cancellable = g_cancellable_new();
    m_pending.insert(id, Pending{std::move(reply), std::move(prompted), cancellable});
    call->cancellable = G_CANCELLABLE(g_object_ref(cancellable));
    call->request = id;
    call->owner = this;
    startThread();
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

void LibsecretService::tellPrompted(quint64 request) {
    const auto it = m_pending.find(request);
    if (it == m_pending.end() || !it->prompted) return;  // cancelled or answered meanwhile
    const Prompted prompted = it->prompted;
    prompted();
}

void LibsecretService::deliver(quint64 request, Answer answer) {
    const auto it = m_pending.find(request);
    if (it == m_pending.end()) return;  // cancelled meanwhile
    Pending pending = std::move(*it);
    m_pending.erase(it);
    g_object_unref(pending.cancellable);
    if (pending.reply) pending.reply(std::move(answer));
}

extern "C" __attribute__((visibility("default"))) SecretServiceClient* quillory_make_secret_service() {
    return new LibsecretService();
}
