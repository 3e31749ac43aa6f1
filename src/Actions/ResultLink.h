#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// Recognises a reply that is nothing but one web link.
namespace ResultLink {

// The link when the whole text (trimmed) is one http or https URL with a host.
std::optional<QUrl> singleURL(const QString& text);

// Whether the text itself names this web address (trailing sentence punctuation aside).
bool namedInText(const QUrl& url, const QString& text);

}  // namespace ResultLink
