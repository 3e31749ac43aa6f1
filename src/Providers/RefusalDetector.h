#pragma once

#include <QString>
#include <QStringList>

// Recognises a short reply in which the model refuses the task.
namespace RefusalDetector {

// Refusal phrases in normalised form (lower case, apostrophes removed), checked in order.
const QStringList& markers();

// Whether the output reads as a refusal that did not come from the input (the copied text
// or the prompt the model was asked to work on).
bool isRefusal(const QString& output, const QString& input);

}  // namespace RefusalDetector
