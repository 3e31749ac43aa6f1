#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <set>

// Reads a small comma- or tab-separated table out of a result text, for the grid display
// of an expanded result. Pure functions; the popup model memoizes the last answer.
namespace TabularResult {

using Rows = QList<QStringList>;

// The rows of the table in `text` (first row is the header), or none when it is no table.
// "\r\n" counts as one line end, so no carriage return is left inside a cell.
std::optional<Rows> parse(const QString& text);
// Zero-based indexes of the columns whose data cells are numeric.
std::set<int> numericColumns(const Rows& rows);
// The width in points the grid needs (not clamped).
double estimatedWidth(const Rows& rows);

}  // namespace TabularResult
