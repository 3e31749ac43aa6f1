#include "Platform/LinuxKeychain.h"

#include "Platform/AppPaths.h"
#include "Base/AtomicFile.h"
#include "Base/Clock.h"
#include "Platform/LibsecretService.h"
#include "Platform/Logger.h"
#include "Platform/SecretServiceClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>

#include <nlohmann/json.hpp>

#include <coroutine>

namespace {

const Logger& log() {
    static const Logger logger(QStringLiteral("keychain"));
    return logger;
}

// One request to the service: settled by its answer or by the time limit, whichever is first.
// The limit is for a service that does not answer: once the service shows a prompt of its own,
// the user is being asked and the request waits for their answer.
struct Exchange {
    std::optional<SecretServiceClient::Answer> answer;
    std::coroutine_handle<> waiter;
    std::unique_ptr<ClockTimer> limit;

    void settle(SecretServiceClient::Answer a) {
        if (answer) return;
        answer = std::move(a);
        limit.reset();
        const std::coroutine_handle<> h = std::exchange(waiter, {});
        if (!h) return;
        // Resumed from the event loop, never from inside the reply or the timer that settled it.
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [h] { h.resume(); }, Qt::QueuedConnection);
        else
            h.resume();
    }
};

struct Settled {
    std::shared_ptr<Exchange> exchange;
    bool await_ready() const noexcept { return exchange->answer.has_value(); }
    void await_suspend(std::coroutine_handle<> h) noexcept { exchange->waiter = h; }
    SecretServiceClient::Answer await_resume() { return std::move(*exchange->answer); }
};

using Start = std::function<quint64(SecretServiceClient::Reply, SecretServiceClient::Prompted)>;

QCoro::Task<SecretServiceClient::Answer> ask(SecretServiceClient& service, Clock& clock, double limit, Start start) {
    auto exchange = std::make_shared<Exchange>();
    std::weak_ptr<Exchange> weak = exchange;
    const quint64 request = start([exchange](SecretServiceClient::Answer a) { exchange->settle(std::move(a)); },
                                  [weak] {
                                      const auto live = weak.lock();
                                      if (!live || live->answer || !live->limit) return;
                                      live->limit.reset();
                                      log().info(QStringLiteral("The Secret Service is asking for the keyring's "
                                                                "password: waiting for the answer"));
                                  });
    if (!exchange->answer)
        exchange->limit = clock.schedule(limit, [weak, &service, request, limit] {
            const auto live = weak.lock();
            if (!live || live->answer) return;
            service.cancel(request);
            live->settle({std::nullopt, QStringLiteral("no answer within %1 s").arg(limit)});
        });
    SecretServiceClient::Answer answer = co_await Settled{exchange};
    co_return answer;
}

}  // namespace

LinuxKeychain::LinuxKeychain(SecretServiceClient& service, Clock& clock, QString fallbackFile, double timeLimitSeconds)
    : m_service(service),
      m_clock(clock),
      m_file(fallbackFile.isEmpty() ? QDir(AppPaths::applicationSupport()).filePath(QStringLiteral("keychain.json"))
                                    : std::move(fallbackFile)),
      m_limit(timeLimitSeconds) {}

void LinuxKeychain::say(Store store, const QString& reason) {
    QString line;
    if (store == Store::secretService)
        line = QStringLiteral("Secrets are kept in the Secret Service");
    else if (!reason.isEmpty())
        line = QStringLiteral("No Secret Service answered (%1): secrets are kept in %2, readable only by you")
                   .arg(reason, m_file);
    else
        line = QStringLiteral("Secrets are kept in %1, readable only by you").arg(m_file);
    if (line == m_said) return;  // once, until the store or the reason changes
    m_said = line;
    if (store == Store::file && !reason.isEmpty())
        log().error(line);
    else
        log().info(line);
}

QCoro::Task<Keychain::Result> LinuxKeychain::read(QString service, QString account) {
    // The file first: it holds a secret only when the service did not take the latest one.
    const Result inFile = readFile(service, account);
    if (inFile.secret) {
        say(Store::file);
        keep(service, account, Store::file);
        co_return inFile;
    }
    if (!m_dismissed.isEmpty()) co_return inFile;  // the user said no to the keyring this session
    QCoro::Task<SecretServiceClient::Answer> asking =
        ask(m_service, m_clock, m_limit, [&](SecretServiceClient::Reply reply, SecretServiceClient::Prompted prompted) {
            return m_service.lookup(service, account, std::move(reply), std::move(prompted));
        });
    const SecretServiceClient::Answer answer = co_await asking;
    if (answer.error.isEmpty()) {
        if (!answer.secret) co_return inFile;  // none, or why the file could not tell
        say(Store::secretService);
        keep(service, account, Store::secretService);
        co_return Result{answer.secret, {}};
    }
    say(Store::file, answer.error);
    if (answer.dismissed) m_dismissed = answer.error;
    if (!inFile.ok()) co_return Result{std::nullopt, QStringLiteral("%1; %2").arg(answer.error, inFile.error)};
    co_return Result{};  // in neither store that could be asked
}

QCoro::Task<Keychain::Result> LinuxKeychain::write(QString service, QString account, QString secret) {
    const QString label = QStringLiteral("Quillory: %1").arg(account);
    // A prompt the user dismissed is not shown again until the next start: the file takes it.
    SecretServiceClient::Answer answer{std::nullopt, m_dismissed, true};
    if (m_dismissed.isEmpty()) {
        QCoro::Task<SecretServiceClient::Answer> asking =
            ask(m_service, m_clock, m_limit, [&](SecretServiceClient::Reply reply, SecretServiceClient::Prompted prompted) {
                return m_service.store(service, account, label, secret, std::move(reply), std::move(prompted));
            });
        answer = co_await asking;
    }
    if (answer.error.isEmpty()) {
        // A copy the file kept while the service failed would be read before this one.
        if (readFile(service, account).secret) {
            const QString failure = writeFile(service, account, std::nullopt);
            if (!failure.isEmpty())
                co_return Result{std::nullopt, QStringLiteral("the older copy in %1 could not be removed: %2")
                                                   .arg(m_file, failure)};
        }
        say(Store::secretService);
        keep(service, account, Store::secretService);
        co_return Result{};
    }
    say(Store::file, answer.error);
    if (answer.dismissed) m_dismissed = answer.error;
    const QString failure = writeFile(service, account, secret);
    if (failure.isEmpty()) keep(service, account, Store::file);
    co_return Result{std::nullopt, failure};
}

void LinuxKeychain::keep(const QString& service, const QString& account, Store store) {
    m_places.insert(service + u'/' + account, store);
}

Keychain::Place LinuxKeychain::placeOf(const QString& service, const QString& account) const {
    const auto it = m_places.constFind(service + u'/' + account);
    if (it == m_places.constEnd()) return {};
    if (*it == Store::secretService) return {Place::Kind::keyring, {}};
    return {Place::Kind::file, m_file};
}

// The file: {"service": {"account": "secret"}}.
Keychain::Result LinuxKeychain::readFile(const QString& service, const QString& account) const {
    if (!QFile::exists(m_file)) return {};
    bool ok = false;
    const QByteArray bytes = AtomicFile::read(m_file, &ok);
    if (!ok) return {std::nullopt, QStringLiteral("cannot read %1").arg(m_file)};
    const nlohmann::json all = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!all.is_object()) return {std::nullopt, QStringLiteral("%1 is not a secrets file").arg(m_file)};
    const auto s = all.find(service.toStdString());
    if (s == all.end() || !s->is_object()) return {};
    const auto a = s->find(account.toStdString());
    if (a == s->end() || !a->is_string()) return {};
    return {QString::fromStdString(a->get<std::string>()), {}};
}

QString LinuxKeychain::writeFile(const QString& service, const QString& account,
                                 const std::optional<QString>& secret) const {
    nlohmann::json all = nlohmann::json::object();
    if (QFile::exists(m_file)) {
        bool ok = false;
        const QByteArray bytes = AtomicFile::read(m_file, &ok);
        all = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
        // Never write over a file we cannot understand: it may hold other secrets.
        if (!ok || !all.is_object()) return QStringLiteral("%1 is not a secrets file; it was left as it is").arg(m_file);
    }
    const std::string s = service.toStdString();
    if (secret) {
        if (!all[s].is_object()) all[s] = nlohmann::json::object();
        all[s][account.toStdString()] = secret->toStdString();
    } else if (all.contains(s) && all[s].is_object()) {
        all[s].erase(account.toStdString());
        if (all[s].empty()) all.erase(s);
    }
    if (!AppFolders::ensureFolder(QFileInfo(m_file).absolutePath()))
        return QStringLiteral("cannot create the folder of %1").arg(m_file);
    return AtomicFile::write(m_file, QByteArray::fromStdString(all.dump(2)));
}

