#include "MCP/MCPServer.h"

#include "MCP/MCPHTTPListener.h"
#include "MCP/MCPRequestIDRewriter.h"
#include "MCP/MCPStatelessTransport.h"
#include "MCP/MCPTools.h"
#include "Base/Clock.h"
#include "Base/Required.h"
#include "Platform/Keychain.h"
#include "Platform/UserDefaults.h"

#include <QMutex>
#include <QPointer>

#include <qcoro/qcorosignal.h>

namespace {
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;

// Resumes a waiting start() once the listener has reported.
class ReadySignal : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void reported();
};
}  // namespace

// Posts to the main thread for as long as the server exists.
struct MCPServer::Mailbox {
    QMutex lock;
    QObject* anchor = nullptr;

    void toMain(std::function<void()> f) {
        QMutexLocker locker(&lock);
        if (anchor) QMetaObject::invokeMethod(anchor, std::move(f), Qt::QueuedConnection);
    }
};

// What the requests of one server run share; they use it on the listener's thread.
struct MCPServer::Run {
    MCPRequestIDRewriter rewriter;
    std::unique_ptr<MCPStatelessTransport> transport;
    MCPToolHandlers* tools = nullptr;
    std::shared_ptr<Mailbox> mailbox;
};

namespace {

nlohmann::json result(const nlohmann::json& id, nlohmann::json value) {
    return {{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(value)}};
}

QCoro::Task<> runTool(MCPToolHandlers* tools, QString name, nlohmann::json arguments, nlohmann::json id,
                      std::function<void(nlohmann::json)> done) {
    QCoro::Task<nlohmann::json> call = MCPTools::call(std::move(name), std::move(arguments), tools);
    nlohmann::json answer = co_await call;
    done(result(id, std::move(answer)));
}

nlohmann::json initializeResult(const nlohmann::json& params) {
    QString version = MCPServer::protocolVersions().first();
    if (params.is_object()) {
        const auto asked = params.find("protocolVersion");
        if (asked != params.end() && asked->is_string()) {
            const QString text = QString::fromStdString(asked->get<std::string>());
            if (MCPServer::protocolVersions().contains(text)) version = text;
        }
    }
    return {{"protocolVersion", version.toStdString()},
            {"capabilities", {{"tools", {{"listChanged", false}}}}},
            {"serverInfo", {{"name", "Quillory"}, {"version", MCPServer::appVersion().toStdString()}}},
            {"instructions", MCPServer::instructions().toStdString()}};
}

// One JSON-RPC request, on the listener's thread; tool calls hop to the main thread.
void dispatch(const std::shared_ptr<MCPServer::Run>& run, nlohmann::json request,
              std::function<void(nlohmann::json)> done) {
    const nlohmann::json id = request["id"];
    const std::string method = request["method"].get<std::string>();
    const nlohmann::json params = request.value("params", nlohmann::json::object());
    if (method == "initialize") return done(result(id, initializeResult(params)));
    if (method == "ping") return done(result(id, nlohmann::json::object()));
    if (method == "tools/list") return done(result(id, {{"tools", MCPTools::definitions()}}));
    if (method == "tools/call") {
        const auto name = params.is_object() ? params.find("name") : params.end();
        if (!params.is_object() || name == params.end() || !name->is_string())
            return done(MCPStatelessTransport::errorMessage(id, kInvalidParams, QStringLiteral("Invalid params: tool name missing")));
        const QString toolName = QString::fromStdString(name->get<std::string>());
        const nlohmann::json arguments = params.value("arguments", nlohmann::json::object());
        std::weak_ptr<MCPServer::Run> weak = run;
        run->mailbox->toMain([weak, toolName, arguments, id, done] {
            const auto live = weak.lock();
            if (!live) return;
            runTool(live->tools, toolName, arguments, id, done);
        });
        return;
    }
    done(MCPStatelessTransport::errorMessage(id, kMethodNotFound, QStringLiteral("Method not found")));
}

}  // namespace

MCPServer::MCPServer(Environment env)
    : m_env(std::move(env)), m_anchor(std::make_unique<QObject>()), m_mailbox(std::make_shared<Mailbox>()) {
    required(m_env.keychain, "keychain");
    required(m_env.defaults, "defaults");
    required(m_env.clock, "clock");
    required(m_env.random, "random source");
    m_mailbox->anchor = m_anchor.get();
}

MCPServer::~MCPServer() {
    {
        QMutexLocker lock(&m_mailbox->lock);
        m_mailbox->anchor = nullptr;
    }
    m_listener.reset();
    m_retired.clear();
    // A state that names this process would outlive it for nothing.
    if (m_waitingForKeyring) MCPConfig::removeDiscoveryFile();
}

qint64 MCPServer::receivedBytes() const { return m_listener ? m_listener->receivedBytes() : 0; }

void MCPServer::pruneRetired() {
    std::erase_if(m_retired, [](const std::unique_ptr<MCPHTTPListener>& l) { return l->activeConnections() == 0; });
}

const QStringList& MCPServer::protocolVersions() {
    static const QStringList versions{QStringLiteral("2025-11-25"), QStringLiteral("2025-06-18"),
                                      QStringLiteral("2025-03-26"), QStringLiteral("2024-11-05")};
    return versions;
}

QString MCPServer::appVersion() {
#ifdef QUILLORY_VERSION
    return QStringLiteral(QUILLORY_VERSION);
#else
    return QStringLiteral("0.0");
#endif
}

const QString& MCPServer::instructions() {
    static const QString text = QStringLiteral(
        "Quillory exposes the user's local clipboard history and their custom actions. Use list_clipboard_history / "
        "search_clipboard_history to find clips and get_clipboard_item to read full content. get_current_clipboard "
        "returns what is copied right now. run_action runs a built-in or custom Quillory action on a clip (or the "
        "current clipboard) and returns the result; push_to_clipboard places text on the user's clipboard for them "
        "to paste. Custom actions can be listed, created, updated, and deleted. Password-manager and other concealed "
        "clips are never included.");
    return text;
}

QCoro::Task<> MCPServer::start() {
    if (m_running) co_return;
    m_running = true;
    pruneRetired();
    const int generation = m_generation;

    Keychain& keychain = *m_env.keychain;
    UserDefaults& defaults = *m_env.defaults;
    MCPConfig::RandomFill random = m_env.random;
    // Read once: the same value serves the request check and the discovery file. The keychain
    // may take seconds to answer; the program runs on meanwhile.
    const QPointer<QObject> alive(m_anchor.get());
    QCoro::Task<Keychain::Result> reading = MCPConfig::token(keychain, defaults, std::move(random));
    // A keyring that is locked shows its password prompt and answers only once the user has:
    // meanwhile the discovery file says so, with no port yet.
    if (!reading.isReady()) m_waitingForKeyring = MCPConfig::writeWaitingForKeyring();
    const Keychain::Result read = co_await reading;
    if (!alive || generation != m_generation) co_return;  // gone or stopped meanwhile: the stop has undone it
    m_waitingForKeyring = false;
    const std::optional<QString> token = read.secret;
    if (!token) {
        MCPConfig::removeDiscoveryFile();
        const QString reason = read.error;
        m_log.error(QStringLiteral("MCP server.start failed: %1").arg(reason));
        m_running = false;
        m_startFailure = QStringLiteral("The AI tools server couldn’t start: %1").arg(reason);
        Q_EMIT stateChanged();
        co_return;
    }

    auto run = std::make_shared<Run>();
    run->tools = m_env.tools;
    run->mailbox = m_mailbox;
    std::weak_ptr<Run> weakRun = run;
    run->transport = std::make_unique<MCPStatelessTransport>(
        std::vector<MCPStatelessTransport::Validator>{
            MCPStatelessTransport::bearerToken(*token), MCPStatelessTransport::loopbackOrigin(),
            MCPStatelessTransport::acceptsJSON(), MCPStatelessTransport::jsonContentType()},
        [weakRun](nlohmann::json request, std::function<void(nlohmann::json)> done) {
            const auto live = weakRun.lock();
            if (!live) return;
            // Ids are rewritten only on messages that passed every check.
            const std::optional<QString> token = live->rewriter.rewrite(request);
            dispatch(live, std::move(request), [live, token, done = std::move(done)](nlohmann::json response) {
                live->rewriter.restore(response, token);
                done(std::move(response));
            });
        });

    // The request road, on the listener's thread: the transport reads the body first.
    auto road = [run](MCPHTTPListener::Request request, MCPHTTPListener::Reply reply) {
        run->transport->handle(request, std::move(reply));
    };
    Clock& clock = *m_env.clock;
    MCPHTTPListener::Limits limits;
    limits.deadlineSeconds = m_env.requestDeadlineSeconds;
    m_run = run;
    m_listener = std::make_unique<MCPHTTPListener>(std::move(road), clock, limits);
    // A client with the token keeps its place while a storm of others comes and goes; anyone
    // else is told at the end of the head, before a byte of the body counts against the budget.
    const MCPStatelessTransport::Validator check = MCPStatelessTransport::bearerToken(*token);
    const std::optional<MCPStatelessTransport::Refusal> tokenless = check(MCPStatelessTransport::Request{});
    m_listener->setVouch(
        [check](const QMap<QString, QString>& headers) {
            MCPStatelessTransport::Request head;
            head.headers = headers;
            return !check(head).has_value();
        },
        MCPStatelessTransport::errorResponse(*tokenless));

    ReadySignal ready;
    std::optional<quint16> bound;
    bool reported = false;
    m_listener->start([&ready, &bound, &reported](std::optional<quint16> port) {
        bound = port;
        reported = true;
        Q_EMIT ready.reported();
    });
    if (!reported) co_await qCoro(&ready, &ReadySignal::reported);

    if (generation != m_generation) co_return;  // stopped meanwhile: the stop has undone it
    if (!bound) {
        m_log.error(QStringLiteral("MCP listener did not bind — stopping"));
        halt();
        m_startFailure = QStringLiteral("The AI tools server couldn’t start: no port on 127.0.0.1 could be opened.");
        Q_EMIT stateChanged();
        co_return;
    }
    m_port = bound;
    m_startFailure.reset();
    MCPConfig::writeDiscoveryFile(*bound, *token);
    m_log.info(QStringLiteral("MCP server listening on 127.0.0.1:%1").arg(*bound));
    Q_EMIT stateChanged();
}

QCoro::Task<> MCPServer::stop() {
    halt();
    co_return;
}

void MCPServer::halt() {
    ++m_generation;
    m_waitingForKeyring = false;
    m_startFailure.reset();
    MCPConfig::removeDiscoveryFile();
    pruneRetired();
    if (!m_running) return;
    m_running = false;
    if (m_run) m_run->transport->terminate();
    // Connections already taken run to their end: the listener stays until they have.
    if (m_listener) {
        m_listener->stop();
        m_retired.push_back(std::move(m_listener));
    }
    m_run.reset();
    m_port.reset();
    m_log.info(QStringLiteral("MCP server stopped"));
    Q_EMIT stateChanged();
}

#include "MCPServer.moc"
