#pragma once

#include "Clipboard/LinkAddressPolicy.h"
#include "Clipboard/LinkPreview.h"

#include <QHostAddress>
#include <QImage>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class Clock;
class QNetworkAccessManager;

// Link cards for link clips: served from memory or the "linkpreviews" cache folder when it
// can, otherwise fetched once per link (concurrent asks share one download), parsed on a
// worker and kept. Requests never reach an address the policy refuses: not the link, not a
// redirect hop, not the icon. Only a 2xx page is written to the cache; any other page is
// kept for this run only. State lives on the main thread.
class LinkPreviewService {
public:
    struct Options {
        LinkAddressPolicy::Allow allowAddress = LinkAddressPolicy::isPublic;
        double pageTimeoutSeconds = 6;
        double iconTimeoutSeconds = 4;
        Clock* clock = nullptr;                   // required: page, icon and lookup time-outs
        QNetworkAccessManager* network = nullptr;  // required: the program's network access
    };

    static constexpr qint64 kPageByteLimit = 524288;
    static constexpr qint64 kIconByteLimit = 524288;  // an icon must be smaller than this
    static constexpr int kMaxRedirects = 10;
    static constexpr const char* kUserAgent = "Mozilla/5.0 (X11; Linux) Quillory/1.0 link-preview";

    // The cache lives in `baseFolder` + "/linkpreviews", made when the first file is written.
    LinkPreviewService(const QString& baseFolder, Clock& clock, QNetworkAccessManager& network);
    LinkPreviewService(const QString& baseFolder, Options options);
    ~LinkPreviewService();
    LinkPreviewService(const LinkPreviewService&) = delete;
    LinkPreviewService& operator=(const LinkPreviewService&) = delete;

    // `link` is the link's text as the clip holds it (trimmed); its key hashes that text.
    // From memory or disk only; never touches the network.
    std::optional<LinkPreview> cached(const QString& link);
    // The cached preview or a fresh one; nothing for a link that is not http(s), refused by
    // the address policy, or not fetched.
    QCoro::Task<std::optional<LinkPreview>> preview(QString link);
    // The preview's icon from memory or disk.
    std::optional<QImage> favicon(const LinkPreview& preview);

    // SHA-256 of the link's UTF-8 text, 64 lower-case hex digits.
    static QString key(const QString& link);
    QString folder() const;

    // The addresses of a host when every one of them passes the policy; nothing when the
    // host does not resolve in time or any address is refused.
    static QCoro::Task<std::optional<QList<QHostAddress>>> permittedAddresses(QString host, LinkAddressPolicy::Allow allow,
                                                                             double timeoutSeconds, Clock& clock);

    struct State;

private:
    std::shared_ptr<State> m_state;
};
