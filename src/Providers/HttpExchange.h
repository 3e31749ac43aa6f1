#pragma once

#include "Base/CancellationToken.h"
#include "Base/Clock.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QObject>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

// One HTTP request whose response is read as it arrives, with an idle time-out on an
// injectable clock and the caller's cancellation. Destroying the exchange aborts the request
// and closes its connection. Failures throw NetworkError, or CancelledError once cancelled.
class HttpExchange {
public:
    struct Options {
        double idleTimeoutSeconds = 60;  // no data for this long ends the exchange
        Clock* clock = nullptr;          // required: the idle time-out and the deadline run on it
        CancellationToken cancellation = CancellationToken::none();
        // The whole exchange must end within this, however steadily data trickles in; 0: no limit.
        double deadlineSeconds = 0;
        // Qt keeps no more than this of the body unread, from the request's start on: its network
        // thread stops reading the connection until the caller takes data. 0: no limit.
        qint64 readBufferBytes = 0;
    };

    HttpExchange(QNetworkAccessManager& manager, const QNetworkRequest& request, const QByteArray& verb,
                 const QByteArray& body, Options options);
    ~HttpExchange();
    HttpExchange(const HttpExchange&) = delete;
    HttpExchange& operator=(const HttpExchange&) = delete;

    // Waits until the response head is in, then gives its status (0 when the response is not HTTP).
    QCoro::Task<int> status();
    // The next line of the body without its line break; nothing at the end of the body. A last
    // line without a line break is given too. A line longer than `maxBytes` (when not negative)
    // ends the exchange with a NetworkError as soon as that many bytes wait without a line end;
    // with `readBufferBytes` set, memory then stays within about the two together.
    QCoro::Task<std::optional<QByteArray>> nextLine(qint64 maxBytes = -1);
    // The whole body.
    QCoro::Task<QByteArray> readAll();
    // The body's first `limit` bytes, or all of it when shorter: reading stops at the limit
    // without waiting for the rest.
    QCoro::Task<QByteArray> readUpTo(qint64 limit);
    // A header of the response (empty when absent or before the head is in).
    QByteArray responseHeader(const QByteArray& name) const;
    // The network layer's own words for how the request ended ("Operation canceled" once a
    // time-out has aborted it); empty before it ends.
    QString transportError() const;

    struct State;

private:
    QCoro::Task<> activity();
    QCoro::Task<std::optional<QByteArray>> nextBoundedLine(qint64 maxBytes);
    void throwIfFailed() const;
    std::shared_ptr<State> m_state;
    std::unique_ptr<QObject> m_context;
    std::unique_ptr<ClockTimer> m_idleTimer;
    std::unique_ptr<ClockTimer> m_deadlineTimer;
    CancellationToken::Subscription m_cancelSubscription;
    Options m_options;
};
