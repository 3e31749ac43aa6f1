#pragma once

#include <QString>

#include <optional>

class AppleScriptRunner;

// New notes in Notes, from action results and from dictated transcripts.
namespace NoteExporter {

// The note body: one <div> per line, runs of "- ", "• " or "* " lines as one <ul>, HTML-escaped.
QString htmlBody(const QString& text);
// Creates a note in Notes' default account through the script runner; nothing on success,
// else the reason.
std::optional<QString> createNote(AppleScriptRunner& scripts, const QString& body);

}  // namespace NoteExporter
