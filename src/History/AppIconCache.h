#pragma once

#include <QIcon>
#include <QString>

#include <optional>

class Workspace;

// The icon of the program a clip was copied from, looked up once per program (a miss too)
// and kept for the life of the process; the "doc.on.clipboard" symbol when there is none.
// Main thread only.
namespace AppIconCache {

// The workspace is asked only on a program's first look-up.
QIcon icon(Workspace& workspace, const std::optional<QString>& bundleID);

}  // namespace AppIconCache
