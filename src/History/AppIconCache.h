#pragma once

#include <QIcon>
#include <QString>

#include <optional>

// The icon of the program a clip was copied from, looked up once per program (a miss too)
// and kept for the life of the process; the "doc.on.clipboard" symbol when there is none.
// Main thread only.
namespace AppIconCache {

QIcon icon(const std::optional<QString>& bundleID);

}  // namespace AppIconCache
