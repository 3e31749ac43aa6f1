#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

#include <optional>

class Pasteboard;

// A copy's rich flavors (RTF and HTML) as the history keeps them: read from the clipboard,
// none at all once they pass 2 MiB in total.
namespace ClipRichFlavors {

using Flavors = QMap<QString, QByteArray>;  // pasteboard type -> bytes

constexpr qint64 kMaxBytes = 2097152;

// The rich flavors on the clipboard now, none above 2 MiB in total.
std::optional<Flavors> read(Pasteboard& pasteboard);
// Keeps the flavors in order until they pass 2 MiB in total; then none at all.
std::optional<Flavors> limited(const QList<QPair<QString, QByteArray>>& flavors);

}  // namespace ClipRichFlavors
