#include "Providers/HttpExchange.h"

#include "Base/Required.h"
#include "Providers/NetworkError.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

#include <coroutine>
#include <vector>

struct HttpExchange::State {
    QPointer<QNetworkReply> reply;
    bool timedOut = false;
    bool pastDeadline = false;
    bool cancelled = false;
    double deadlineSeconds = 0;
    QByteArray partial;  // the start of a line read by a bounded nextLine
};

namespace {

// Resumes the awaiting coroutine on the reply's next sign of life: data, headers or its end.
// Awaited only as a named local: g++ 12 destroys a braced temporary in `co_await` twice, which
// would release the shared connection list one time too many.
struct ActivityAwaiter {
    QNetworkReply* reply;
    std::shared_ptr<std::vector<QMetaObject::Connection>> connections =
        std::make_shared<std::vector<QMetaObject::Connection>>();

    bool await_ready() const noexcept { return !reply || reply->isFinished(); }
    void await_suspend(std::coroutine_handle<> handle) {
        auto connections = this->connections;
        auto resume = [connections, handle]() {
            if (connections->empty()) return;
            for (auto& c : *connections) QObject::disconnect(c);
            connections->clear();
            handle.resume();
        };
        connections->push_back(QObject::connect(reply, &QNetworkReply::readyRead, reply, resume));
        connections->push_back(QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, resume));
        connections->push_back(QObject::connect(reply, &QNetworkReply::finished, reply, resume));
    }
    void await_resume() const noexcept {}
};

// Errors that only repeat the HTTP status; the caller judges those by the status itself.
bool isStatusError(QNetworkReply::NetworkError error) {
    return (error >= QNetworkReply::ContentAccessDenied && error < QNetworkReply::ProtocolUnknownError) ||
           (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
}

NetworkError overlongLine(qint64 maxBytes) {
    return NetworkError(NetworkError::Kind::other,
                        QStringLiteral("The reply held a line longer than %1 bytes.").arg(maxBytes));
}

void abortLater(const std::shared_ptr<HttpExchange::State>& state) {
    if (QNetworkReply* reply = state->reply)
        QMetaObject::invokeMethod(
            reply, [state] { if (state->reply && !state->reply->isFinished()) state->reply->abort(); }, Qt::QueuedConnection);
}

}  // namespace

HttpExchange::HttpExchange(QNetworkAccessManager& manager, const QNetworkRequest& request, const QByteArray& verb,
                           const QByteArray& body, Options options)
    : m_state(std::make_shared<State>()), m_options(std::move(options)) {
    Clock* clock = &required(m_options.clock, "clock");
    QNetworkRequest req(request);
    req.setTransferTimeout(0);  // the idle time-out runs on our own clock
    m_state->reply = verb == "GET" ? manager.get(req) : manager.sendCustomRequest(req, verb, body);
    if (m_options.readBufferBytes > 0) {
        // Qt starts the request from a queued call and only then forwards a change of the size
        // to its network thread: set again right behind that call, before any of the body can
        // arrive, or that thread reads ahead without bound while this one is busy.
        const qint64 size = m_options.readBufferBytes;
        m_state->reply->setReadBufferSize(size);
        QPointer<QNetworkReply> reply = m_state->reply;
        QMetaObject::invokeMethod(reply, [reply, size] {
            if (reply) reply->setReadBufferSize(size);
        }, Qt::QueuedConnection);
    }

    auto state = m_state;
    const double idle = m_options.idleTimeoutSeconds;
    auto onIdle = [state] {
        state->timedOut = true;
        abortLater(state);
    };
    m_idleTimer = clock->schedule(idle, onIdle);
    if (m_options.deadlineSeconds > 0) {
        m_state->deadlineSeconds = m_options.deadlineSeconds;
        m_deadlineTimer = clock->schedule(m_options.deadlineSeconds, [state] {
            state->pastDeadline = true;
            abortLater(state);
        });
    }
    auto restart = [this, clock, idle, onIdle] {
        if (m_idleTimer) m_idleTimer->cancel();
        m_idleTimer = clock->schedule(idle, onIdle);
    };
    // Our connections go through a context of our own: the reply's internal ones must stay.
    m_context = std::make_unique<QObject>();
    QObject::connect(m_state->reply, &QNetworkReply::readyRead, m_context.get(), restart);
    QObject::connect(m_state->reply, &QNetworkReply::metaDataChanged, m_context.get(), restart);
    QObject::connect(m_state->reply, &QNetworkReply::finished, m_context.get(), [this] {
        if (m_idleTimer) m_idleTimer->cancel();
        if (m_deadlineTimer) m_deadlineTimer->cancel();
    });

    m_cancelSubscription = m_options.cancellation.onCancel([state] {
        state->cancelled = true;
        abortLater(state);
    });
}

HttpExchange::~HttpExchange() {
    m_cancelSubscription = {};
    if (QNetworkReply* reply = m_state->reply) {
        m_context.reset();
        if (!reply->isFinished()) reply->abort();
        reply->deleteLater();
    }
    m_idleTimer.reset();
    m_deadlineTimer.reset();
}

void HttpExchange::throwIfFailed() const {
    if (m_state->cancelled) throw CancelledError{};
    if (m_state->timedOut) throw NetworkError(NetworkError::Kind::timedOut, QStringLiteral("The request timed out."));
    if (m_state->pastDeadline)
        throw NetworkError(NetworkError::Kind::timedOut,
                           QStringLiteral("The reply did not finish within %1 seconds.").arg(m_state->deadlineSeconds));
    QNetworkReply* reply = m_state->reply;
    if (!reply) throw CancelledError{};
    const QNetworkReply::NetworkError error = reply->error();
    if (error == QNetworkReply::NoError || isStatusError(error)) return;
    const bool connecting = error == QNetworkReply::ConnectionRefusedError || error == QNetworkReply::HostNotFoundError;
    throw NetworkError(connecting ? NetworkError::Kind::connectionFailed : NetworkError::Kind::other,
                       reply->errorString());
}

QCoro::Task<int> HttpExchange::status() {
    for (;;) {
        if (m_state->cancelled || m_state->timedOut || m_state->pastDeadline) throwIfFailed();
        QNetworkReply* reply = m_state->reply;
        if (!reply) throw CancelledError{};
        const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (code.isValid()) co_return code.toInt();
        if (reply->isFinished()) {
            throwIfFailed();
            co_return 0;
        }
        ActivityAwaiter activity{reply};
        co_await activity;
    }
}

QCoro::Task<std::optional<QByteArray>> HttpExchange::nextLine(qint64 maxBytes) {
    if (maxBytes >= 0) {
        // A named task: temporaries inside a co_await expression are not safe with this compiler.
        QCoro::Task<std::optional<QByteArray>> bounded = nextBoundedLine(maxBytes);
        co_return co_await bounded;
    }
    for (;;) {
        if (m_state->cancelled || m_state->timedOut || m_state->pastDeadline) throwIfFailed();
        QNetworkReply* reply = m_state->reply;
        if (!reply) throw CancelledError{};
        if (reply->canReadLine()) {
            QByteArray line = reply->readLine();
            if (line.endsWith('\n')) line.chop(1);
            if (line.endsWith('\r')) line.chop(1);
            co_return line;
        }
        if (reply->isFinished()) {
            throwIfFailed();
            if (reply->bytesAvailable() > 0) co_return reply->readAll();
            co_return std::nullopt;
        }
        ActivityAwaiter activity{reply};
        co_await activity;
    }
}

QCoro::Task<std::optional<QByteArray>> HttpExchange::nextBoundedLine(qint64 maxBytes) {
    // Every arrival is taken into our own buffer at once and judged there: a line without an
    // end fails as soon as it passes the limit.
    QByteArray& partial = m_state->partial;
    qsizetype searched = 0;
    for (;;) {
        if (m_state->cancelled || m_state->timedOut || m_state->pastDeadline) throwIfFailed();
        QNetworkReply* reply = m_state->reply;
        if (!reply) throw CancelledError{};
        if (reply->bytesAvailable() > 0) partial += reply->readAll();
        const qsizetype end = partial.indexOf('\n', searched);
        if (end >= 0) {
            QByteArray line = partial.left(end);
            partial.remove(0, end + 1);
            if (line.endsWith('\r')) line.chop(1);
            if (line.size() > maxBytes) throw overlongLine(maxBytes);
            co_return line;
        }
        searched = partial.size();
        if (partial.size() > maxBytes) throw overlongLine(maxBytes);
        if (reply->isFinished()) {
            throwIfFailed();
            if (partial.isEmpty()) co_return std::nullopt;
            QByteArray rest = partial;
            partial.clear();
            co_return rest;
        }
        ActivityAwaiter activity{reply};
        co_await activity;
    }
}

QCoro::Task<QByteArray> HttpExchange::readAll() {
    for (;;) {
        if (m_state->cancelled || m_state->timedOut || m_state->pastDeadline) throwIfFailed();
        QNetworkReply* reply = m_state->reply;
        if (!reply) throw CancelledError{};
        if (reply->isFinished()) {
            throwIfFailed();
            co_return reply->readAll();
        }
        ActivityAwaiter activity{reply};
        co_await activity;
    }
}

QCoro::Task<QByteArray> HttpExchange::readUpTo(qint64 limit) {
    QByteArray body;
    for (;;) {
        if (m_state->cancelled || m_state->timedOut || m_state->pastDeadline) throwIfFailed();
        QNetworkReply* reply = m_state->reply;
        if (!reply) throw CancelledError{};
        if (reply->bytesAvailable() > 0) body += reply->read(limit - body.size());
        if (body.size() >= limit) co_return body;
        if (reply->isFinished()) {
            throwIfFailed();
            body += reply->read(limit - body.size());
            co_return body;
        }
        ActivityAwaiter activity{reply};
        co_await activity;
    }
}

QByteArray HttpExchange::responseHeader(const QByteArray& name) const {
    QNetworkReply* reply = m_state->reply;
    return reply ? reply->rawHeader(name) : QByteArray();
}

QString HttpExchange::transportError() const {
    const QNetworkReply* reply = m_state->reply;
    return reply && reply->isFinished() ? reply->errorString() : QString();
}
