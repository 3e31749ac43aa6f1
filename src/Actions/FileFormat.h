#pragma once

#include <QSet>
#include <QString>

#include <optional>

// The closed list of file formats the program writes, and user or model wording turned into one.
namespace FileFormat {

// "md", "txt", "json", "csv", "html".
const QSet<QString>& allowed();
// "Markdown", ".md", " TEXT " and the like; nothing for "auto", empty or unknown wording.
std::optional<QString> normalized(const std::optional<QString>& format);

}  // namespace FileFormat
