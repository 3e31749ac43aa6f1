#pragma once

#include <QString>

#include <optional>

// What an image action works on: the recognised text, the colours or the statistics of a copied image.
enum class ImageSource { ocr, colors, stats };

// Exact, case-sensitive: "ocr", "colors", "stats"; anything else gives nothing.
std::optional<ImageSource> imageSourceFromRawValue(const QString& rawValue);
QString rawValue(ImageSource source);
