#include "Clipboard/LinkPreviewService.h"

#include "Clipboard/ClipboardHistoryStore.h"
#include "Clipboard/LinkPreviewParser.h"
#include "Platform/AppPaths.h"
#include "Base/AtomicFile.h"
#include "Base/Required.h"
#include "Base/CancellationToken.h"
#include "Base/Clock.h"
#include "Platform/Logger.h"
#include "Base/PoolTask.h"
#include "Providers/HttpExchange.h"
#include "Providers/NetworkError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QHash>
#include <QHostInfo>
#include <QNetworkRequest>
#include <QSet>
#include <QUrl>

#include <coroutine>
#include <vector>

namespace {

// One download that every asker of its link awaits.
struct Flight {
    bool finished = false;
    std::optional<LinkPreview> result;
    std::vector<std::coroutine_handle<>> waiters;

    void finish(std::optional<LinkPreview> value) {
        result = std::move(value);
        finished = true;
        const auto waiting = std::move(waiters);
        waiters.clear();
        for (auto handle : waiting) handle.resume();
    }
};

// Awaited as a named local, like LookupAwaiter: g++ 12 destroys a braced temporary in `co_await`
// twice, which would release the flight one time too many.
struct FlightAwaiter {
    std::shared_ptr<Flight> flight;
    bool await_ready() const noexcept { return flight->finished; }
    void await_suspend(std::coroutine_handle<> handle) { flight->waiters.push_back(handle); }
    std::optional<LinkPreview> await_resume() const { return flight->result; }
};

// A host lookup that ends with its addresses, or empty after the time-out.
struct Lookup {
    bool done = false;
    QList<QHostAddress> addresses;
    std::coroutine_handle<> waiter;

    void finish(QList<QHostAddress> found) {
        if (done) return;
        done = true;
        addresses = std::move(found);
        if (auto handle = waiter) {
            waiter = {};
            handle.resume();
        }
    }
};

struct LookupAwaiter {
    std::shared_ptr<Lookup> lookup;
    bool await_ready() const noexcept { return lookup->done; }
    void await_suspend(std::coroutine_handle<> handle) { lookup->waiter = handle; }
    void await_resume() const noexcept {}
};

bool isHttp(const QUrl& url) {
    return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
           !url.host().isEmpty();
}

bool isRedirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

// What one GET came to, after following its redirects.
struct Got {
    enum class Outcome { ok, refused, failed } outcome = Outcome::failed;
    QString reason;  // for failed
    int status = 0;
    QByteArray body;
};

}  // namespace

struct LinkPreviewService::State {
    QString dir;
    Logger logger{QStringLiteral("link-preview")};
    Options options;
    QHash<QString, LinkPreview> memo;
    QSet<QString> knownUncached;
    QHash<QString, QImage> faviconMemo;
    QSet<QString> faviconMisses;
    QHash<QString, std::shared_ptr<Flight>> inflight;

    Clock& clock() const { return *options.clock; }
    QNetworkAccessManager& network() const { return *options.network; }
};

namespace {

using State = LinkPreviewService::State;

// One GET with its redirects followed hop by hop: each hop's host is resolved and judged
// before anything is sent, and the request goes to the address that was judged (so a second
// lookup cannot answer differently). A refused first hop is `refused`; a refused later hop
// ends the download as `failed`.
QCoro::Task<Got> get(std::shared_ptr<State> state, QUrl url, QList<QPair<QByteArray, QByteArray>> headers,
                     double timeoutSeconds, qint64 limit) {
    Got got;
    for (int hop = 0; hop <= LinkPreviewService::kMaxRedirects; ++hop) {
        if (!isHttp(url)) {
            got.outcome = hop == 0 ? Got::Outcome::refused : Got::Outcome::failed;
            got.reason = QStringLiteral("redirected to an address that is not http or https");
            co_return got;
        }
        const QString host = url.host();
        auto judging = LinkPreviewService::permittedAddresses(host, state->options.allowAddress, timeoutSeconds,
                                                              *state->options.clock);
        const std::optional<QList<QHostAddress>> addresses = co_await judging;
        if (!addresses) {
            got.outcome = hop == 0 ? Got::Outcome::refused : Got::Outcome::failed;
            got.reason = QStringLiteral("the address of %1 is not allowed or not found").arg(host);
            co_return got;
        }
        QUrl pinned(url);
        pinned.setHost(addresses->first().toString());
        QNetworkRequest request(pinned);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        const int port = url.port();
        request.setRawHeader("Host", (port >= 0 ? QStringLiteral("%1:%2").arg(host).arg(port) : host).toUtf8());
        request.setPeerVerifyName(host);
        for (const auto& [name, value] : headers) request.setRawHeader(name, value);

        HttpExchange::Options exchangeOptions;
        exchangeOptions.idleTimeoutSeconds = timeoutSeconds;
        exchangeOptions.clock = state->options.clock;
        try {
            HttpExchange exchange(state->network(), request, "GET", {}, exchangeOptions);
            auto head = exchange.status();
            const int status = co_await head;
            if (isRedirect(status)) {
                const QByteArray location = exchange.responseHeader("Location");
                if (!location.isEmpty()) {
                    url = url.resolved(QUrl::fromEncoded(location));
                    continue;
                }
            }
            got.status = status;
            auto reading = exchange.readUpTo(limit);
            got.body = co_await reading;
            got.outcome = Got::Outcome::ok;
            co_return got;
        } catch (const NetworkError& error) {
            got.reason = error.message();
        } catch (const CancelledError&) {
            got.reason = QStringLiteral("cancelled");
        }
        got.outcome = Got::Outcome::failed;
        co_return got;
    }
    got.outcome = Got::Outcome::failed;
    got.reason = QStringLiteral("too many redirects");
    co_return got;
}

QCoro::Task<std::optional<QString>> downloadFavicon(std::shared_ptr<State> state, std::optional<QString> href,
                                                    QUrl base, QString key) {
    QUrl candidate;
    if (href) {
        const QUrl relative(*href);
        if (relative.isValid()) candidate = base.resolved(relative);
    }
    if (!candidate.isValid() || candidate.isEmpty()) candidate = base.resolved(QUrl(QStringLiteral("/favicon.ico")));
    if (!isHttp(candidate)) co_return std::nullopt;
    auto download = get(state, candidate, {}, state->options.iconTimeoutSeconds, LinkPreviewService::kIconByteLimit);
    const Got got = co_await download;
    if (got.outcome != Got::Outcome::ok) co_return std::nullopt;
    if (got.body.isEmpty() || got.body.size() >= LinkPreviewService::kIconByteLimit) co_return std::nullopt;
    if (QImage::fromData(got.body).isNull()) co_return std::nullopt;
    if (!AppFolders::ensureFolder(state->dir)) co_return std::nullopt;
    const QString name = key + QStringLiteral(".icon");
    if (!AtomicFile::write(QDir(state->dir).filePath(name), got.body).isEmpty()) co_return std::nullopt;
    co_return name;
}

void persist(const State& state, const LinkPreview& preview, const QString& key) {
    AppFolders::ensureFolder(state.dir);
    AtomicFile::write(QDir(state.dir).filePath(key + QStringLiteral(".json")), preview.toJson());
}

QCoro::Task<std::optional<LinkPreview>> fetch(std::shared_ptr<State> state, QString link, QString key) {
    const QUrl url(link, QUrl::StrictMode);
    if (!isHttp(url)) co_return std::nullopt;
    const QList<QPair<QByteArray, QByteArray>> headers{
        {"User-Agent", LinkPreviewService::kUserAgent},
        {"Accept", "text/html,application/xhtml+xml"},
        {"Range", "bytes=0-524287"},
    };
    auto download = get(state, url, headers, state->options.pageTimeoutSeconds, LinkPreviewService::kPageByteLimit);
    const Got page = co_await download;
    if (page.outcome == Got::Outcome::refused) co_return std::nullopt;
    if (page.outcome == Got::Outcome::failed) {
        const QString host = url.host().isEmpty() ? QStringLiteral("?") : url.host();
        state->logger.error(QStringLiteral("link preview fetch failed for %1: %2").arg(host, page.reason));
        co_return std::nullopt;
    }

    // A page is at most 512 KiB and the patterns see 200,000 characters: a worker's job.
    const QByteArray body = page.body;
    auto parseJob = [body] { return LinkPreviewParser::parse(QString::fromUtf8(body)); };
    auto parsing = onPool(std::move(parseJob));
    const LinkPreviewParser::Parsed parsed = co_await parsing;

    auto iconDownload = downloadFavicon(state, parsed.faviconHref, url, key);
    const std::optional<QString> icon = co_await iconDownload;

    LinkPreview preview;
    preview.urlString = link;
    preview.title = parsed.title;
    preview.siteName = parsed.siteName ? parsed.siteName : std::optional<QString>(url.host());
    preview.description = parsed.description;
    preview.faviconFilename = icon;
    preview.fetchedAt = state->clock().now();
    // An error page (404, 503, a captive portal) is no card to keep: it is shown this run only.
    if (page.status >= 200 && page.status < 300) persist(*state, preview, key);
    state->memo.insert(key, preview);
    state->knownUncached.remove(key);
    co_return preview;
}

// Runs one download on its own, so it ends (and hands its result to every waiter) even when
// the caller that started it has gone.
QCoro::Task<> runFlight(std::shared_ptr<State> state, std::shared_ptr<Flight> flight, QString link, QString key) {
    auto fetching = fetch(state, link, key);
    std::optional<LinkPreview> result = co_await fetching;
    state->inflight.remove(key);
    flight->finish(std::move(result));
}

}  // namespace

LinkPreviewService::LinkPreviewService(const QString& baseFolder, Options options) : m_state(std::make_shared<State>()) {
    m_state->dir = QDir(baseFolder).filePath(QStringLiteral("linkpreviews"));
    required(options.clock, "clock");
    required(options.network, "network access");
    required(options.allowAddress, "address policy");
    m_state->options = std::move(options);
}

namespace {
LinkPreviewService::Options withClock(Clock& clock, QNetworkAccessManager& network) {
    LinkPreviewService::Options options;
    options.clock = &clock;
    options.network = &network;
    return options;
}
}  // namespace

LinkPreviewService::LinkPreviewService(const QString& baseFolder, Clock& clock, QNetworkAccessManager& network)
    : LinkPreviewService(baseFolder, withClock(clock, network)) {}

LinkPreviewService::~LinkPreviewService() = default;

QString LinkPreviewService::key(const QString& link) {
    return QString::fromLatin1(QCryptographicHash::hash(link.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString LinkPreviewService::folder() const { return m_state->dir; }

std::optional<LinkPreview> LinkPreviewService::cached(const QString& link) {
    const QString k = key(link);
    if (auto it = m_state->memo.constFind(k); it != m_state->memo.constEnd()) return *it;
    if (m_state->knownUncached.contains(k)) return std::nullopt;
    bool ok = false;
    const QByteArray bytes = AtomicFile::read(QDir(m_state->dir).filePath(k + QStringLiteral(".json")), &ok);
    std::optional<LinkPreview> preview = ok ? LinkPreview::fromJson(bytes) : std::nullopt;
    if (!preview) {
        m_state->knownUncached.insert(k);
        return std::nullopt;
    }
    m_state->memo.insert(k, *preview);
    return preview;
}

QCoro::Task<std::optional<LinkPreview>> LinkPreviewService::preview(QString link) {
    if (std::optional<LinkPreview> hit = cached(link)) co_return hit;
    const QString k = key(link);
    std::shared_ptr<Flight> flight = m_state->inflight.value(k);
    if (!flight) {
        flight = std::make_shared<Flight>();
        m_state->inflight.insert(k, flight);
        runFlight(m_state, flight, link, k);
    }
    FlightAwaiter landing{flight};
    std::optional<LinkPreview> result = co_await landing;
    co_return result;
}

std::optional<QImage> LinkPreviewService::favicon(const LinkPreview& preview) {
    if (!preview.faviconFilename || !LinkPreview::isBareFilename(*preview.faviconFilename)) return std::nullopt;
    const QString& name = *preview.faviconFilename;
    if (auto it = m_state->faviconMemo.constFind(name); it != m_state->faviconMemo.constEnd()) return *it;
    if (m_state->faviconMisses.contains(name)) return std::nullopt;
    bool ok = false;
    const QByteArray bytes = AtomicFile::read(QDir(m_state->dir).filePath(name), &ok);
    const QImage image = ok && bytes.size() < kIconByteLimit ? QImage::fromData(bytes) : QImage();
    if (image.isNull()) {
        m_state->faviconMisses.insert(name);
        return std::nullopt;
    }
    m_state->faviconMemo.insert(name, image);
    return image;
}

QCoro::Task<std::optional<QList<QHostAddress>>> LinkPreviewService::permittedAddresses(QString host,
                                                                                      LinkAddressPolicy::Allow allow,
                                                                                      double timeoutSeconds, Clock& clock) {
    QList<QHostAddress> addresses;
    QHostAddress literal;
    if (literal.setAddress(host)) {
        addresses.append(literal);
    } else {
        auto lookup = std::make_shared<Lookup>();
        QObject context;
        const int id = QHostInfo::lookupHost(host, &context, [lookup](const QHostInfo& info) {
            lookup->finish(info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress>());
        });
        const std::unique_ptr<ClockTimer> timer = clock.schedule(timeoutSeconds, [lookup] { lookup->finish({}); });
        LookupAwaiter answered{lookup};
        co_await answered;
        QHostInfo::abortHostLookup(id);
        addresses = lookup->addresses;
    }
    if (addresses.isEmpty()) co_return std::nullopt;
    for (const QHostAddress& address : addresses)
        if (!allow || !allow(address)) co_return std::nullopt;
    co_return addresses;
}
