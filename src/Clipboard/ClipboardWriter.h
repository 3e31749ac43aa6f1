#pragma once

#include "Platform/Pasteboard.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

// Puts the program's content on the clipboard, always with the own-write marker, so the
// watcher never takes our writes for a user's copy. Every write reports whether the
// clipboard really took it. Main thread only.
namespace ClipboardWriter {

// The own-write marker type; its value is always "1" and readers only test its presence.
inline const QString generatedMarker = QStringLiteral("ai.quillory.generated");

// Writes the text and the marker; with an expected change count, only while the clipboard
// still has it. False when skipped or refused.
bool write(const QString& text, std::optional<qint64> ifChangeCountStillEquals, Pasteboard& pasteboard);
// Writes the text, the marker and the rich flavors (type to bytes) kept with a clip.
bool write(const QString& text, const QMap<QString, QByteArray>& richFlavors, Pasteboard& pasteboard);
// Writes the PNG bytes and the marker (no text type).
bool writePNG(const QByteArray& pngData, Pasteboard& pasteboard);

}  // namespace ClipboardWriter
