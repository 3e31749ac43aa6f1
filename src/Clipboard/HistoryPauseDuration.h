#pragma once

#include "Clipboard/HistoryPause.h"

#include <QList>
#include <QString>

#include <optional>

// The pause lengths the status menu offers.
class HistoryPauseDuration {
public:
    enum Value { tenMinutes, thirtyMinutes, oneHour, untilResumed };

    constexpr HistoryPauseDuration(Value value) : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    QString rawValue() const;
    static std::optional<HistoryPauseDuration> fromRawValue(const QString& raw);
    static QList<HistoryPauseDuration> allCases();
    // The pause this choice starts at the given moment.
    HistoryPause pauseStartingAt(const QDateTime& now) const;

private:
    Value m_value;
};
