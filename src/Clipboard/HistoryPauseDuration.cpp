#include "Clipboard/HistoryPauseDuration.h"

namespace {
constexpr const char* kRaw[] = {"tenMinutes", "thirtyMinutes", "oneHour", "untilResumed"};
}

QString HistoryPauseDuration::rawValue() const { return QString::fromLatin1(kRaw[m_value]); }

std::optional<HistoryPauseDuration> HistoryPauseDuration::fromRawValue(const QString& raw) {
    for (int i = 0; i < 4; ++i)
        if (raw == QLatin1String(kRaw[i])) return HistoryPauseDuration(Value(i));
    return std::nullopt;
}

QList<HistoryPauseDuration> HistoryPauseDuration::allCases() { return {tenMinutes, thirtyMinutes, oneHour, untilResumed}; }

HistoryPause HistoryPauseDuration::pauseStartingAt(const QDateTime& now) const {
    switch (m_value) {
    case tenMinutes: return HistoryPause{now.addSecs(600)};
    case thirtyMinutes: return HistoryPause{now.addSecs(1800)};
    case oneHour: return HistoryPause{now.addSecs(3600)};
    case untilResumed: return HistoryPause{};
    }
    return HistoryPause{};
}
