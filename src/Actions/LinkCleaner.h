#pragma once

#include <QString>

#include <optional>

// Removes tracking parameters from a copied web link.
namespace LinkCleaner {

// The cleaned link, or none when the text is not one web link or nothing was removed.
// Only the removed parameters change; the rest of the link keeps its exact text.
std::optional<QString> clean(const QString& text);

}  // namespace LinkCleaner
