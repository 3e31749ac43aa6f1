#pragma once

#include <QString>
#include <QStringList>

// Well-known macOS application identifiers that the program names (browsers, editors, note
// apps, password managers) and the desktop ids the same programs have on Linux.
namespace AppAliases {

// The Linux desktop ids for a macOS identifier, most likely first; empty when it has none.
QStringList linuxIDs(const QString& macIdentifier);
// The id itself followed by its Linux aliases, for lookups that accept either.
QStringList candidates(const QString& bundleID);

}  // namespace AppAliases
