#pragma once

#include "Clipboard/ClipItem.h"

#include <QImage>
#include <QString>

#include <optional>

// Small images of image clips for the history lists, made from the clip's PNG in the
// history's "clips" folder and kept in one cache for the whole program (256 entries, keyed by
// the clip's upper-case id, "#" and the size). Each key is decoded once; a file that cannot be
// read is tried again next time. Safe to call from any thread.
namespace ClipThumbnails {

constexpr int kCacheEntries = 256;

// Nothing for a text clip or an unreadable file; otherwise the image turned by its orientation
// with its longer side at most `maxPixelSize` pixels.
std::optional<QImage> thumbnail(const QString& historyFolder, const ClipItem& clip, double maxPixelSize);
// The cache key of a clip and size ("UPPER-UUID#128").
QString key(const ClipItem& clip, double maxPixelSize);
// How many decodes have run (benchmarks and tests).
int decodeCount();

}  // namespace ClipThumbnails
