#pragma once

#include <QString>
#include <QStringList>

// Guesses the file format of a text from its content.
namespace FormatDetector {

// "json", "html", "md", "csv" or "txt".
QString detect(const QString& text);
bool looksLikeMarkdown(const QString& text);
bool looksLikeCSV(const QString& text);

// The text split at every kind of line break, empty pieces dropped, each piece trimmed of
// spaces and tabs (so a piece of blanks becomes an empty line).
QStringList lines(const QString& text);

}  // namespace FormatDetector
