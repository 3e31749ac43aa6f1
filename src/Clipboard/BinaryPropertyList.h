#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

// The binary property list format ("bplist00"), for the one shape the history keeps:
// a dictionary from strings to data (a text clip's rich flavors).
namespace BinaryPropertyList {

using StringDataMap = QMap<QString, QByteArray>;

QByteArray encode(const StringDataMap& dictionary);
// nullopt for anything that is not a well-formed list whose root is such a dictionary.
std::optional<StringDataMap> decode(const QByteArray& bytes);

}  // namespace BinaryPropertyList
