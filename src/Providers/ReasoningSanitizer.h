#pragma once

#include <QString>
#include <QStringList>

// Hides the reasoning block some models write before their answer, also while the reply
// is still streaming in.
namespace ReasoningSanitizer {

// The reasoning tag names, checked in this order.
const QStringList& tags();

// The part of the reply so far that may be shown: empty while the reply is still inside a
// leading reasoning block or may still be opening one.
QString visibleOutput(const QString& raw);

}  // namespace ReasoningSanitizer
