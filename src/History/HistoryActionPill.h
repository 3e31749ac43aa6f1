#pragma once

#include <QColor>
#include <QString>

#include <optional>

// One mode pill of the picker's filter bar.
struct HistoryActionPill {
    QString title;  // also the value the pill selects, and its identity in the bar
    QString icon;   // symbol name
    std::optional<QString> help;  // tooltip
    QColor tint;

    bool operator==(const HistoryActionPill&) const = default;
};
