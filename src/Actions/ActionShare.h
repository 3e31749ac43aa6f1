#pragma once

#include "Actions/SharedAction.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

// Reading a shared action from its carriers: the JSON itself, a copied share text and a
// "quillory" app link. Everything read is validated the same way.
namespace ActionShare {

inline const QString kTextPrefix = QStringLiteral("QUILLORY-ACTION-");
inline constexpr qsizetype kMaxBytes = 65535;

std::optional<SharedAction> decode(const QByteArray& json);
// "QUILLORY-ACTION-" and the base64url payload; white space anywhere is ignored.
std::optional<SharedAction> parse(const QString& text);
// Any "quillory" URL whose query item "d" holds the payload.
std::optional<SharedAction> parse(const QUrl& url);

}  // namespace ActionShare
