#pragma once

#include <QByteArray>
#include <QString>

namespace Windows1252 {

// The bytes read as Windows-1252, the usual 8-bit encoding of Western text files. Every byte
// decodes: the five the code page leaves unassigned become the C1 controls of the same value.
QString decode(const QByteArray& bytes);

}  // namespace Windows1252
