#pragma once

#include "Actions/SharedAction.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// Shared actions and their carriers: the payload (sorted-keys JSON in unpadded base64url), the
// share link on the website, a copied share text, a "quillory" app link and an action file.
// Everything read is validated the same way; a carrier that fails any rule gives nothing.
namespace ActionShare {

inline const QString kTextPrefix = QStringLiteral("QUILLORY-ACTION-");
// The most a share text, an app link's payload or an action file may hold, in bytes.
inline constexpr qsizetype kMaxBytes = 65535;

// The compact, sorted-keys JSON the payload is made of.
std::optional<QByteArray> encoded(const SharedAction& action);
// The payload itself: base64url of `encoded`, without "=" padding.
std::optional<QString> payload(const SharedAction& action);
// An action file's contents: pretty-printed, sorted-keys JSON. Throws std::runtime_error
// when the action cannot be encoded.
QByteArray fileData(const SharedAction& action);

// JSON decoding and validation: "format" is "quillory-action", "version" an integer of at most
// 1, "name" not blank after trimming spaces and tabs, "prompt" not blank after trimming white
// space and line breaks; optional keys have their types, other keys are ignored.
std::optional<SharedAction> decode(const QByteArray& json);
// "QUILLORY-ACTION-" and the payload; white space anywhere is ignored.
std::optional<SharedAction> parse(const QString& text);
// Any "quillory" URL whose first query item "d" holds the payload.
std::optional<SharedAction> parse(const QUrl& url);
// A share link as `shareLink` writes it for `website` ("/a/#" and the payload), letters of the
// scheme and host in any case; nothing else may stand around it but white space.
std::optional<SharedAction> parseShareLink(const QString& text, const QString& website);

// What to share for a link or a file: the action as it is, except that a "webhook:"
// destination stays behind, since its address often holds the hook's secret.
struct Prepared {
    SharedAction action;
    bool leftOutWebhook = false;
};
Prepared forSharing(const CustomAction& action);

// The share link: the website's address, "/a/#" and the payload; nothing when the action
// cannot be encoded.
std::optional<QString> shareLink(const SharedAction& action, const QString& website);

// What the import review must show before the user accepts a received action.
struct ReviewPoints {
    std::optional<QString> destination;  // the whole destination string, never only its name
    bool postsToNetwork = false;          // "webhook:"
    bool writesFiles = false;             // "file:", "file-append:"
    bool runsAppOrShortcut = false;       // "app:", "shortcut:"
    bool usesContext = false;
    bool hasScript = false;

    // One sentence for each point, in the order above; none for a plain prompt action.
    QStringList lines() const;
    bool operator==(const ReviewPoints&) const = default;
};
ReviewPoints reviewPoints(const SharedAction& action);

}  // namespace ActionShare
