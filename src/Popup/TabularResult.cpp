#include "Popup/TabularResult.h"

#include "Base/TextUtil.h"

#include <algorithm>

namespace TabularResult {
namespace {

constexpr int kMinLines = 2;
constexpr int kMaxLines = 100;
constexpr int kMinColumns = 2;
constexpr int kMaxColumns = 12;
constexpr int kMaxCellCharacters = 100;

bool isBlank(const QString& line) {
    for (char32_t c : line.toUcs4())
        if (!TextUtil::isSpaceOrTab(c)) return false;
    return true;
}

bool isAllWhitespace(const QString& text) {
    for (char32_t c : text.toUcs4())
        if (!TextUtil::isWhitespaceOrNewline(c)) return false;
    return true;
}

// Quote-aware split at commas; every field is trimmed of spaces and tabs.
QStringList csvFields(const QString& line) {
    QStringList fields;
    QString field;
    bool quoted = false;
    const QStringList chars = TextUtil::characters(line);
    const QString quote = QStringLiteral("\"");
    const QString comma = QStringLiteral(",");
    for (qsizetype i = 0; i < chars.size(); ++i) {
        const QString& ch = chars[i];
        if (quoted) {
            if (ch != quote) {
                field += ch;
            } else if (i + 1 < chars.size() && chars[i + 1] == quote) {
                field += quote;
                ++i;
            } else {
                quoted = false;
            }
            continue;
        }
        if (ch == quote) {
            if (isAllWhitespace(field)) {
                field.clear();
                quoted = true;
            } else {
                field += ch;
            }
        } else if (ch == comma) {
            fields.append(TextUtil::trimmedSpacesAndTabs(field));
            field.clear();
        } else {
            field += ch;
        }
    }
    fields.append(TextUtil::trimmedSpacesAndTabs(field));
    return fields;
}

qsizetype widestRow(const Rows& rows) {
    qsizetype widest = 0;
    for (const QStringList& row : rows) widest = std::max(widest, row.size());
    return widest;
}

std::optional<Rows> validated(const Rows& rows) {
    if (rows.isEmpty()) return std::nullopt;
    const qsizetype columns = widestRow(rows);
    if (columns < kMinColumns || columns > kMaxColumns) return std::nullopt;
    for (const QStringList& row : rows)
        for (const QString& cell : row)
            if (TextUtil::characterCount(cell) > kMaxCellCharacters) return std::nullopt;
    return rows;
}

bool isNumber(char32_t c) { return QChar::isNumber(c); }

bool isNumericish(const QString& cell) {
    static const std::u32string allowed = U"+-\u2014\u2013.,%$\u20AC\u00A3:\u00D7 ";
    bool anyNumber = false;
    for (const QString& ch : TextUtil::characters(cell)) {
        const QList<uint> points = ch.toUcs4();
        if (points.isEmpty()) continue;
        const char32_t first = points.front();
        if (isNumber(first)) {
            anyNumber = true;
        } else if (points.size() != 1 || allowed.find(first) == std::u32string::npos) {
            return false;
        }
    }
    return anyNumber;
}

bool isPlaceholder(const QString& cell) {
    for (char32_t c : cell.toUcs4())
        if (c != U'\u2014' && c != U'\u2013' && c != U'-' && c != U'\u00B7') return false;
    return true;
}

}  // namespace

std::optional<Rows> parse(const QString& text) {
    QString normalized = text;
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines;
    for (const QString& line : normalized.split(QLatin1Char('\n')))
        if (!isBlank(line)) lines.append(line);
    if (lines.size() < kMinLines || lines.size() > kMaxLines) return std::nullopt;

    const auto tabbed = std::count_if(lines.begin(), lines.end(),
                                      [](const QString& l) { return l.contains(QLatin1Char('\t')); });
    Rows rows;
    if (tabbed >= 2) {
        for (const QString& line : lines) {
            QStringList row;
            for (const QString& cell : line.split(QLatin1Char('\t')))
                row.append(TextUtil::trimmedSpacesAndTabs(cell));
            rows.append(row);
        }
        return validated(rows);
    }
    // A header and a single row are not enough for a comma-separated table.
    if (lines.size() == 2) return std::nullopt;
    for (const QString& line : lines) rows.append(csvFields(line));
    const qsizetype width = rows.front().size();
    if (width < 2) return std::nullopt;
    for (const QStringList& row : rows)
        if (row.size() != width) return std::nullopt;
    return validated(rows);
}

std::set<int> numericColumns(const Rows& rows) {
    std::set<int> numeric;
    if (rows.size() < 2) return numeric;
    const qsizetype columns = widestRow(rows);
    for (int c = 0; c < columns; ++c) {
        bool any = false;
        bool allNumeric = true;
        for (qsizetype r = 1; r < rows.size() && allNumeric; ++r) {
            const QStringList& row = rows[r];
            if (row.size() <= std::max(c, 1) || row[c].isEmpty()) continue;
            if (isPlaceholder(row[c])) continue;
            if (!isNumericish(row[c])) allNumeric = false;
            any = true;
        }
        if (any && allNumeric) numeric.insert(c);
    }
    return numeric;
}

double estimatedWidth(const Rows& rows) {
    const qsizetype columns = rows.isEmpty() ? 1 : widestRow(rows);
    double width = 24;
    if (columns == 0) return width;
    for (int c = 0; c < columns; ++c) {
        qsizetype longest = 0;
        for (const QStringList& row : rows)
            if (row.size() > std::max(c, 1)) longest = std::max(longest, TextUtil::characterCount(row[c]));
        width += double(longest) * 7.2 + 12;
    }
    return width;
}

}  // namespace TabularResult
