#include "MCP/MCPHTTPListener.h"

#include "MCPTestSupport.h"
#include "support/EventLoopUtil.h"
#include "support/ManualClock.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>

using mcp_test::RawClient;
using mcp_test::RawReply;
using Request = MCPHTTPListener::Request;
using Response = MCPHTTPListener::Response;

namespace {

// The framing, request by request: what parse() makes of a buffer.
struct ParseCase {
    const char* name;
    QByteArray buffer;
    bool complete;
    QString method;
    QString path;
    std::optional<QByteArray> body;
};

TEST(MCPHTTPListenerParse, FramesRequestsFromTheirBytes) {
    const QByteArray head = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:9\r\n";
    const std::vector<ParseCase> cases = {
        {"no end of head yet", head + "Content-Length: 2\r\n", false, {}, {}, {}},
        {"body still arriving", head + "Content-Length: 5\r\n\r\nabc", false, {}, {}, {}},
        {"whole body", head + "Content-Length: 3\r\n\r\nabc", true, "POST", "/mcp", QByteArray("abc")},
        {"name in any case", head + "cOnTeNt-LeNgTh: 3\r\n\r\nabc", true, "POST", "/mcp", QByteArray("abc")},
        {"no length: no body", head + "\r\nabc", true, "POST", "/mcp", std::nullopt},
        {"negative length", head + "Content-Length: -4\r\n\r\nabc", true, "POST", "/mcp", std::nullopt},
        {"not a number", head + "Content-Length: 3x\r\n\r\nabc", true, "POST", "/mcp", std::nullopt},
        {"overflow is not a number", head + "Content-Length: 99999999999999999999\r\n\r\nabc", true, "POST", "/mcp",
         std::nullopt},
        {"plus sign", head + "Content-Length: +2\r\n\r\nabc", true, "POST", "/mcp", QByteArray("ab")},
        {"bytes beyond the length ignored", head + "Content-Length: 2\r\n\r\nabcdef", true, "POST", "/mcp",
         QByteArray("ab")},
        {"two spaces in the request line", "GET  /x  HTTP/1.1\r\n\r\n", true, "GET", "/x", std::nullopt},
        {"one word is never a request", "GET\r\nContent-Length: 0\r\n\r\n", false, {}, {}, {}},
        {"head not UTF-8", QByteArray("POST /mcp HTTP/1.1\r\nX: \xff\xfe\r\n\r\n"), false, {}, {}, {}},
        {"body not UTF-8 is still a body", head + "Content-Length: 2\r\n\r\n\xff\xfe", true, "POST", "/mcp",
         QByteArray("\xff\xfe")},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Request> r = MCPHTTPListener::parse(c.buffer);
        ASSERT_EQ(r.has_value(), c.complete);
        if (!r) continue;
        EXPECT_EQ(r->method, c.method);
        EXPECT_EQ(r->path, c.path);
        EXPECT_EQ(r->body, c.body);
    }
}

TEST(MCPHTTPListenerParse, HeadersKeepTheirNamesTrimmedAndTheLastValueWins) {
    const auto r = MCPHTTPListener::parse(
        "POST /mcp HTTP/1.1\r\n  X-Name \t:  first value \r\nno colon here\r\n : empty name\r\nX-Name: second\r\n"
        "x-name: lower\r\n\r\n");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->headers.size(), 2);
    EXPECT_EQ(r->headers.value("X-Name"), "second");
    EXPECT_EQ(r->headers.value("x-name"), "lower");
}

TEST(MCPHTTPListenerReply, WritesStatusPhraseOwnLengthAndClose) {
    struct Case {
        int status;
        QByteArray phrase;
    };
    for (const Case& c : std::vector<Case>{{200, "OK"}, {409, "OK"}, {202, "Accepted"}, {413, "Payload Too Large"},
                                           {421, "Misdirected Request"}, {500, "Internal Server Error"}}) {
        EXPECT_TRUE(MCPHTTPListener::encodeReply(Response{c.status, {}, std::nullopt})
                        .startsWith("HTTP/1.1 " + QByteArray::number(c.status) + " " + c.phrase + "\r\n"));
    }
    const QByteArray reply = MCPHTTPListener::encodeReply(
        Response{200, {{"content-LENGTH", "999"}, {"X-A", "b"}}, QByteArray("hello")});
    EXPECT_EQ(reply, "HTTP/1.1 200 OK\r\nX-A: b\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello");
    EXPECT_EQ(MCPHTTPListener::encodeReply(Response{202, {}, std::nullopt}),
              "HTTP/1.1 202 Accepted\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
}

// A real listener whose handler echoes the request, or holds it until the test releases it.
class ListenerFixture : public ::testing::Test {
protected:
    void startListener(MCPHTTPListener::Limits limits = {}, MCPHTTPListener::Vouch vouch = {}) {
        m_listener = std::make_unique<MCPHTTPListener>(
            [this](Request request, MCPHTTPListener::Reply reply) {
                ++m_served;
                if (m_hold) {
                    QMutexLocker lock(&m_heldLock);
                    m_held.push_back(std::move(reply));
                    return;
                }
                const QByteArray body = request.method.toUtf8() + " " + request.path.toUtf8() + " " +
                                        request.body.value_or("<none>");
                reply(Response{200, {{"Content-Type", "text/plain"}}, body});
            },
            m_clock, limits);
        if (vouch) m_listener->setVouch(std::move(vouch));
        m_listener->start([this](std::optional<quint16> port) { m_port = port.value_or(0); });
        ASSERT_TRUE(testing_support::spinUntil([this] { return m_port != 0; }, 5000));
    }
    void releaseHeld() {
        std::vector<MCPHTTPListener::Reply> held;
        {
            QMutexLocker lock(&m_heldLock);
            held.swap(m_held);
        }
        for (auto& reply : held) reply(Response{200, {}, QByteArray("late")});
    }
    int held() {
        QMutexLocker lock(&m_heldLock);
        return int(m_held.size());
    }

    ManualClock m_clock;
    std::unique_ptr<MCPHTTPListener> m_listener;
    quint16 m_port = 0;
    std::atomic<int> m_served{0};
    std::atomic<bool> m_hold{false};
    QMutex m_heldLock;
    std::vector<MCPHTTPListener::Reply> m_held;
};

TEST_F(ListenerFixture, ServesARequestThatArrivesInPiecesOnce) {
    startListener();
    RawClient client(m_port);
    ASSERT_TRUE(client.connected());
    // Each piece is read and dealt with before the next one goes.
    const QByteArray first = "POST /mcp HT", second = "TP/1.1\r\nContent-Length: 6\r\nConnection: keep-alive\r\n\r\nab";
    client.send(first);
    ASSERT_TRUE(testing_support::spinUntil([&] { return m_listener->receivedBytes() == first.size(); }, 5000));
    client.send(second);
    ASSERT_TRUE(testing_support::spinUntil([&] { return m_listener->receivedBytes() == first.size() + second.size(); }, 5000));
    testing_support::drainEvents();
    EXPECT_FALSE(client.closed());
    client.send("cdef");
    ASSERT_TRUE(client.waitClosed());
    const RawReply r = client.reply();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "POST /mcp abcdef");
    EXPECT_EQ(r.headers.value("connection"), "close");
    EXPECT_EQ(r.headers.value("content-length"), "16");
    EXPECT_EQ(m_served.load(), 1);
}

// A client may close its sending side once its request is complete; it still gets the answer,
// whether the handler answers at once or later.
TEST_F(ListenerFixture, AClientThatHalfClosesAfterAWholeRequestIsStillAnswered) {
    startListener();
    for (const bool slow : {false, true}) {
        SCOPED_TRACE(slow ? "answered later" : "answered at once");
        m_hold = slow;
        RawClient client(m_port);
        ASSERT_TRUE(client.connected());
        client.send("POST /mcp HTTP/1.1\r\nContent-Length: 4\r\n\r\nping");
        client.finishSending();
        if (slow) {
            ASSERT_TRUE(testing_support::spinUntil([this] { return held() == 1; }, 5000));
            releaseHeld();
        }
        ASSERT_TRUE(client.waitClosed());
        const RawReply r = client.reply();
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, slow ? QByteArray("late") : QByteArray("POST /mcp ping"));
    }
}

TEST_F(ListenerFixture, BindsTheIPv4LoopbackOnly) {
    startListener();
    QTcpSocket other;
    // The same port on another address of this machine is not ours.
    other.connectToHost(QHostAddress::LocalHostIPv6, m_port);
    EXPECT_FALSE(testing_support::spinUntil([&] { return other.state() == QAbstractSocket::ConnectedState; }, 500));
    const QByteArray ss = [&] {
        QProcess p;
        p.start("ss", {"-ltnH", QStringLiteral("sport = :%1").arg(m_port)});
        p.waitForFinished(5000);
        return p.readAllStandardOutput();
    }();
    // Each listening line's local address is the IPv4 loopback.
    const QList<QByteArray> lines = ss.trimmed().split('\n');
    ASSERT_FALSE(lines.isEmpty());
    for (const QByteArray& line : lines) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        ASSERT_GE(fields.size(), 4) << line.constData();
        EXPECT_EQ(fields[3], "127.0.0.1:" + QByteArray::number(m_port)) << ss.constData();
    }
}

// A head that never becomes one waits for its deadline; a head that is not UTF-8 can never
// become one and is told so as soon as it ends.
TEST_F(ListenerFixture, AnIncompleteHeadIsClosedAtTheDeadlineWithoutAReplyANonUTF8OneGets400AtOnce) {
    MCPHTTPListener::Limits limits;
    limits.deadlineSeconds = 2.0;
    startListener(limits);
    RawClient bad(m_port);
    RawClient slow(m_port);
    const QByteArray badHead("POST /mcp HTTP/1.1\r\nX: \xff\r\nContent-Length: 0\r\n\r\n"), slowHead("GET\r\n\r\n");
    bad.send(badHead);
    slow.send(slowHead);
    // Answered before any time passes on the clock.
    ASSERT_TRUE(bad.waitClosed(5000));
    EXPECT_EQ(bad.bytes(), "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    ASSERT_TRUE(testing_support::spinUntil([this] { return m_clock.pendingTimers() == 1; }, 5000));
    // The other head is read and dealt with: any answer to it is on its way.
    ASSERT_TRUE(testing_support::spinUntil(
        [&] { return m_listener->receivedBytes() == badHead.size() + slowHead.size(); }, 5000));
    testing_support::drainEvents();
    EXPECT_FALSE(slow.closed());
    m_clock.advance(1.9);
    // Short of the deadline, no deadline fired.
    EXPECT_EQ(m_clock.pendingTimers(), 1);
    testing_support::drainEvents();
    EXPECT_FALSE(slow.closed());
    m_clock.advance(0.2);
    ASSERT_TRUE(slow.waitClosed(5000));
    EXPECT_TRUE(slow.bytes().isEmpty());
    EXPECT_EQ(m_served.load(), 0);
    EXPECT_TRUE(testing_support::spinUntil([this] { return m_listener->activeConnections() == 0; }, 5000));
}

// Heads without the token: one whose request would pass the unbudgeted part is answered as soon
// as the head ends and takes no budget, whatever its body declares; a small one reaches the
// owner, who names its id in the answer. A head that never ends within the unbudgeted part is
// refused too, so no head holds budget either.
TEST_F(ListenerFixture, AHeadWithoutTheTokenIsAnsweredAtItsEndAndTakesNoBudget) {
    startListener({}, [](const QMap<QString, QString>& headers) {
        return headers.value(QStringLiteral("Authorization")) == QStringLiteral("Bearer good");
    });
    const QByteArray unauthorized = "HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    struct Case {
        const char* name;
        qint64 declared;
        bool answeredAtOnce;
    };
    for (const Case& c : std::vector<Case>{{"16 MB", 16000000, true},
                                           {"past the unbudgeted part", MCPHTTPListener::kUnbudgetedBytes, true},
                                           {"more than one request may hold", 64 * 1024 * 1024, true},
                                           {"small", 5, false}}) {
        SCOPED_TRACE(c.name);
        const int served = m_served.load();
        RawClient client(m_port);
        client.send("POST /mcp HTTP/1.1\r\nAuthorization: Bearer bad\r\nContent-Length: " + QByteArray::number(c.declared) +
                    "\r\n\r\n");
        if (c.answeredAtOnce) {
            ASSERT_TRUE(client.waitClosed(5000));
            EXPECT_EQ(client.bytes(), unauthorized);
            EXPECT_EQ(m_listener->budgetedBytes(), 0);
            EXPECT_EQ(m_served.load(), served);
        } else {
            client.send("hello");
            ASSERT_TRUE(client.waitClosed(5000));
            EXPECT_EQ(client.reply().body, "POST /mcp hello");
            EXPECT_EQ(m_served.load(), served + 1);
        }
    }
    // With the token, the same large head is counted and waits for its body.
    RawClient vouched(m_port);
    vouched.send("POST /mcp HTTP/1.1\r\nAuthorization: Bearer good\r\nContent-Length: 16000000\r\n\r\n");
    ASSERT_TRUE(testing_support::spinUntil([this] { return m_listener->budgetedBytes() > 0; }, 5000));
    EXPECT_FALSE(vouched.closed());

    RawClient endless(m_port);
    endless.send("POST /mcp HTTP/1.1\r\nX-Pad: " + QByteArray(MCPHTTPListener::kUnbudgetedBytes, 'p'));
    ASSERT_TRUE(endless.waitClosed(5000));
    EXPECT_EQ(endless.reply().status, 413);
}

TEST_F(ListenerFixture, OneByteOverSixteenMebibytesIsRefusedWith413) {
    startListener();
    const qint64 cap = 16 * 1024 * 1024;
    QByteArray head = "POST /mcp HTTP/1.1\r\nContent-Length: " + QByteArray::number(cap) + "\r\n\r\n";
    // Head and body together: exactly one byte more than the cap.
    QByteArray whole = head + QByteArray(cap + 1 - head.size(), 'x');
    ASSERT_EQ(whole.size(), cap + 1);
    RawClient client(m_port);
    client.send(whole);
    ASSERT_TRUE(client.waitClosed(30000));
    EXPECT_EQ(client.bytes(), "HTTP/1.1 413 Payload Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(m_served.load(), 0);

    // A whole request of exactly the cap, head and body together, is served.
    const qint64 bodyLength = cap - 64;
    const QByteArray fitsHead = "POST /mcp HTTP/1.1\r\nContent-Length: " + QByteArray::number(bodyLength) + "\r\nX-Pad: " +
                                QByteArray(int(64 - 49 - QByteArray::number(bodyLength).size()), 'p') + "\r\n\r\n";
    ASSERT_EQ(fitsHead.size(), 64);
    QByteArray atCap = fitsHead + QByteArray(bodyLength, 'y');
    ASSERT_EQ(atCap.size(), cap);
    RawClient fits(m_port);
    fits.send(atCap);
    ASSERT_TRUE(fits.waitClosed(30000)) << "served " << m_served.load() << ", received " << fits.bytes().size()
                                        << ", unwritten " << fits.unwritten();
    EXPECT_EQ(fits.reply().status, 200);
}

TEST_F(ListenerFixture, ThirtyTwoLiveConnectionsAreServedTheThirtyThirdIsClosedSilently) {
    m_hold = true;
    startListener();
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 32; ++i) {
        clients.push_back(std::make_unique<RawClient>(m_port));
        clients.back()->send("POST /mcp HTTP/1.1\r\nContent-Length: 1\r\n\r\n" + QByteArray::number(i % 10));
    }
    ASSERT_TRUE(testing_support::spinUntil([this] { return held() == 32; }, 10000));
    RawClient extra(m_port);
    extra.send("POST /mcp HTTP/1.1\r\nContent-Length: 0\r\n\r\n");
    ASSERT_TRUE(extra.waitClosed(5000));
    EXPECT_TRUE(extra.bytes().isEmpty());
    EXPECT_EQ(m_listener->activeConnections(), 32);

    // One ends; a new connection is taken again.
    m_hold = false;
    {
        MCPHTTPListener::Reply first;
        {
            QMutexLocker lock(&m_heldLock);
            first = std::move(m_held.front());
            m_held.erase(m_held.begin());
        }
        first(Response{200, {}, QByteArray("one")});
    }
    ASSERT_TRUE(clients.front()->waitClosed());
    EXPECT_EQ(clients.front()->reply().body, "one");
    ASSERT_TRUE(testing_support::spinUntil([this] { return m_listener->activeConnections() == 31; }, 5000));
    const RawReply again = mcp_test::exchange(m_port, "POST /mcp HTTP/1.1\r\nContent-Length: 1\r\n\r\nz");
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.body, "POST /mcp z");

    releaseHeld();
    for (size_t i = 1; i < clients.size(); ++i) {
        ASSERT_TRUE(clients[i]->waitClosed());
        EXPECT_EQ(clients[i]->reply().body, "late");
    }
}

TEST_F(ListenerFixture, AHandlerSlowerThanTheDeadlineIsStillAnswered) {
    m_hold = true;
    startListener();
    RawClient client(m_port);
    client.send("POST /mcp HTTP/1.1\r\nContent-Length: 0\r\n\r\n");
    ASSERT_TRUE(testing_support::spinUntil([this] { return held() == 1; }, 5000));
    // Parsed: the deadline is disarmed, and passing it changes nothing.
    ASSERT_TRUE(testing_support::spinUntil([this] { return m_clock.pendingTimers() == 0; }, 5000));
    m_clock.advance(25);
    testing_support::drainEvents();
    EXPECT_FALSE(client.closed());
    releaseHeld();
    ASSERT_TRUE(client.waitClosed());
    EXPECT_EQ(client.reply().body, "late");
}

TEST_F(ListenerFixture, StoppingRefusesNewConnectionsAndLetsTakenOnesFinish) {
    m_hold = true;
    startListener();
    RawClient client(m_port);
    client.send("POST /mcp HTTP/1.1\r\nContent-Length: 0\r\n\r\n");
    ASSERT_TRUE(testing_support::spinUntil([this] { return held() == 1; }, 5000));
    m_listener->stop();
    ASSERT_TRUE(testing_support::spinUntil(
        [this] {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, m_port);
            return !probe.waitForConnected(1000) && probe.error() == QAbstractSocket::ConnectionRefusedError;
        },
        5000));
    releaseHeld();
    ASSERT_TRUE(client.waitClosed());
    EXPECT_EQ(client.reply().body, "late");
}

// Clients that never finish their head: each is closed at the head's deadline, and while they
// hold every place a new client still gets in, in the place of the oldest.
TEST_F(ListenerFixture, SlowHeadsEndAtTheHeadDeadlineAndNeverShutOthersOut) {
    startListener();
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < 32; ++i) {
        slow.push_back(std::make_unique<RawClient>(m_port));
        slow.back()->send("POST /mcp HTTP/1.1\r\nContent-Len");
    }
    ASSERT_TRUE(testing_support::spinUntil([this] { return m_clock.pendingTimers() == 32; }, 10000));
    ASSERT_EQ(m_listener->activeConnections(), 32);

    const RawReply served = mcp_test::exchange(m_port, "POST /mcp HTTP/1.1\r\nContent-Length: 2\r\n\r\nok");
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.body, "POST /mcp ok");
    ASSERT_TRUE(slow.front()->waitClosed(5000));
    EXPECT_TRUE(slow.front()->bytes().isEmpty());

    // A head that came in time keeps the rest of the request's deadline for its body. The
    // second of these takes the place of the next oldest slow head.
    // Each declares a body four bytes past the unbudgeted part, so the budget shows when the
    // listener has read both heads.
    const QByteArray bodyHead = "POST /mcp HTTP/1.1\r\nContent-Length: " +
                                QByteArray::number(MCPHTTPListener::kUnbudgetedBytes + 4) + "\r\n\r\nab";
    RawClient body(m_port);
    body.send(bodyHead);
    RawClient bodyNeverEnds(m_port);
    bodyNeverEnds.send(bodyHead);
    ASSERT_TRUE(slow[1]->waitClosed(5000));
    const qint64 eachClaims = (bodyHead.size() - 2) + 4;  // head and declared body, past the unbudgeted part
    ASSERT_TRUE(testing_support::spinUntil([&] { return m_listener->budgetedBytes() == 2 * eachClaims; }, 10000));
    ASSERT_TRUE(testing_support::spinUntil([this] { return m_clock.pendingTimers() == 32; }, 10000));
    m_clock.advance(4.9);
    EXPECT_EQ(m_clock.pendingTimers(), 32);  // nothing falls due before the head's deadline
    m_clock.advance(0.2);
    for (size_t i = 2; i < slow.size(); ++i) {
        ASSERT_TRUE(slow[i]->waitClosed(5000)) << i;
        EXPECT_TRUE(slow[i]->bytes().isEmpty());
    }
    // The two bodies wait on, each under the rest of its deadline.
    ASSERT_TRUE(testing_support::spinUntil([this] { return m_clock.pendingTimers() == 2; }, 5000));
    EXPECT_FALSE(body.closed());
    const QByteArray rest(MCPHTTPListener::kUnbudgetedBytes + 2, 'c');
    body.send(rest);
    ASSERT_TRUE(body.waitClosed());
    EXPECT_EQ(body.reply().body, "POST /mcp ab" + rest);
    m_clock.advance(15);
    ASSERT_TRUE(bodyNeverEnds.waitClosed(5000));
    EXPECT_TRUE(bodyNeverEnds.bytes().isEmpty());
    EXPECT_TRUE(testing_support::spinUntil([this] { return m_listener->activeConnections() == 0; }, 5000));
}

// A storm of connections from anyone, without the token, while the owner's client uploads a
// large request slowly: the storm replaces only its own, and the upload completes.
TEST_F(ListenerFixture, AStormWithoutTheTokenNeverReplacesAVouchedUpload) {
    MCPHTTPListener::Limits limits;
    limits.maxConnections = 4;
    startListener(limits, [](const QMap<QString, QString>& headers) {
        return headers.value(QStringLiteral("Authorization")) == QStringLiteral("Bearer good");
    });
    const QByteArray body(1024 * 1024, 'u');
    const QByteArray head = "POST /mcp HTTP/1.1\r\nAuthorization: Bearer good\r\nContent-Length: " +
                            QByteArray::number(body.size()) + "\r\n\r\n";
    RawClient upload(m_port);
    upload.send(head + body.left(1000));
    // The head is read once its declared body is counted against the budget.
    ASSERT_TRUE(testing_support::spinUntil([&] { return m_listener->budgetedBytes() > 0; }, 10000));

    std::vector<std::unique_ptr<RawClient>> storm;
    for (int i = 0; i < 40; ++i) {
        storm.push_back(std::make_unique<RawClient>(m_port));
        // Slow heads, and whole heads with a wrong token whose bodies never come.
        storm.back()->send(i % 2 ? QByteArray("POST /mcp HTTP/1.1\r\nContent-Len")
                                 : QByteArray("POST /mcp HTTP/1.1\r\nAuthorization: Bearer bad\r\nContent-Length: 9\r\n\r\nx"));
    }
    // All but the last three of the storm were replaced in turn; the upload never was.
    for (size_t i = 0; i + 3 < storm.size(); ++i) ASSERT_TRUE(storm[i]->waitClosed(5000)) << i;
    EXPECT_FALSE(upload.closed());
    EXPECT_EQ(m_listener->activeConnections(), 4);

    upload.send(body.mid(1000));
    ASSERT_TRUE(upload.waitClosed(10000));
    const RawReply reply = upload.reply();
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "POST /mcp " + body);
}

// When every place is held by vouched requests, a newcomer without the token is turned away.
TEST_F(ListenerFixture, PlacesAllHeldByVouchedRequestsTurnANewcomerAway) {
    MCPHTTPListener::Limits limits;
    limits.maxConnections = 2;
    startListener(limits, [](const QMap<QString, QString>& headers) { return headers.contains(QStringLiteral("Authorization")); });
    const QByteArray head = "POST /mcp HTTP/1.1\r\nAuthorization: Bearer good\r\nContent-Length: 4\r\n\r\n";
    RawClient first(m_port), second(m_port);
    first.send(head + "a");
    second.send(head + "b");
    ASSERT_TRUE(testing_support::spinUntil([&] { return m_listener->receivedBytes() == 2 * (head.size() + 1); }, 10000));
    RawClient newcomer(m_port);
    ASSERT_TRUE(newcomer.waitClosed(5000));
    EXPECT_TRUE(newcomer.bytes().isEmpty());
    first.send("bcd");
    ASSERT_TRUE(first.waitClosed());
    EXPECT_EQ(first.reply().body, "POST /mcp abcd");
    second.send("cde");
    ASSERT_TRUE(second.waitClosed());
    EXPECT_EQ(second.reply().body, "POST /mcp bcde");
}

// Requests still arriving share one budget, counted by what their heads declare: large ones
// beyond it are refused with 413 at once, small ones are always served.
TEST_F(ListenerFixture, BodiesStillArrivingShareOneBudget) {
    startListener();
    const QByteArray tooLarge = "HTTP/1.1 413 Payload Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    const QByteArray head = "POST /mcp HTTP/1.1\r\nContent-Length: " + QByteArray::number(15 * 1024 * 1024) + "\r\n\r\n";
    std::vector<std::unique_ptr<RawClient>> large;
    for (int i = 0; i < 20; ++i) {
        large.push_back(std::make_unique<RawClient>(m_port));
        large.back()->send(head + "0123456789");
    }
    const auto closedCount = [&] {
        return std::count_if(large.begin(), large.end(), [](const auto& c) { return c->closed(); });
    };
    // Four of 15 MiB fit in 64 MiB; the other sixteen are told at once, before sending their bodies.
    ASSERT_TRUE(testing_support::spinUntil([&] { return closedCount() == 16; }, 10000));
    for (const auto& c : large) {
        if (c->closed()) {
            EXPECT_EQ(c->bytes(), tooLarge);
        }
    }
    const qint64 each = head.size() + 15 * 1024 * 1024 - MCPHTTPListener::kUnbudgetedBytes;
    EXPECT_EQ(m_listener->budgetedBytes(), 4 * each);

    const RawReply small = mcp_test::exchange(m_port, "POST /mcp HTTP/1.1\r\nContent-Length: 1000\r\n\r\n" + QByteArray(1000, 's'));
    EXPECT_EQ(small.status, 200);
    // 4.25 MiB are left: a request of 5 MiB does not fit.
    const QByteArray fiveMiB = mcp_test::post(QByteArray(5 * 1024 * 1024, 'm'), {});
    const RawReply refused = mcp_test::exchange(m_port, fiveMiB, 30000);
    EXPECT_EQ(refused.bytes, tooLarge);
    // A head that declares more than one request may hold is refused before its body is sent.
    const RawReply declared = mcp_test::exchange(m_port, "POST /mcp HTTP/1.1\r\nContent-Length: 16777216\r\n\r\n");
    EXPECT_EQ(declared.bytes, tooLarge);

    // Once the held ones give up, the budget is whole again.
    large.clear();
    ASSERT_TRUE(testing_support::spinUntil(
        [this] { return m_listener->budgetedBytes() == 0 && m_listener->activeConnections() == 0; }, 10000));
    const RawReply fits = mcp_test::exchange(m_port, fiveMiB, 30000);
    EXPECT_EQ(fits.status, 200);
    EXPECT_EQ(fits.body.size(), QByteArray("POST /mcp ").size() + 5 * 1024 * 1024);
    EXPECT_EQ(m_served.load(), 2);
}

}  // namespace
