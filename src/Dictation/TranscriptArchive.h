#pragma once

#include "Dictation/DictationTranscript.h"

#include <QByteArray>

#include <optional>

// The last transcript's file, "Dictation/last-transcript.json": one pretty-printed JSON object
// with sorted keys ("duration", "startedAt", "text", "words"; each word "duration", "start",
// "text"), the start as ISO 8601 UTC with whole seconds.
namespace TranscriptArchive {

QByteArray data(const DictationTranscript& transcript);
// Nullopt (with the reason) when a key is missing or has the wrong type.
std::optional<DictationTranscript> decode(const QByteArray& bytes, QString* error = nullptr);

}  // namespace TranscriptArchive
