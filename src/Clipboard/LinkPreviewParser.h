#pragma once

#include <QString>

#include <optional>

// The few facts a link card needs, pulled out of a web page's raw text with fixed patterns
// (no HTML parser). Pure and thread-safe: the preview service runs it on a worker.
namespace LinkPreviewParser {

struct Parsed {
    std::optional<QString> title;
    std::optional<QString> siteName;
    std::optional<QString> description;
    std::optional<QString> faviconHref;  // as written in the page, not cleaned
    bool operator==(const Parsed&) const = default;
};

// Only the first kSearchedCharacters characters of the page are searched.
constexpr qsizetype kSearchedCharacters = 200000;

Parsed parse(const QString& page);
// Runs of white space become one space, the ends are trimmed, nothing left gives nothing;
// then eleven common entities are decoded.
std::optional<QString> clean(const std::optional<QString>& text);

}  // namespace LinkPreviewParser
