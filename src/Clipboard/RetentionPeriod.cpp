#include "Clipboard/RetentionPeriod.h"

namespace {
constexpr const char* kRaw[] = {"forever", "month", "week", "day", "never"};
}

QString RetentionPeriod::rawValue() const { return QString::fromLatin1(kRaw[m_value]); }

std::optional<RetentionPeriod> RetentionPeriod::fromRawValue(const QString& raw) {
    for (int i = 0; i < 5; ++i)
        if (raw == QLatin1String(kRaw[i])) return RetentionPeriod(Value(i));
    return std::nullopt;
}

QList<RetentionPeriod> RetentionPeriod::allCases() { return {forever, month, week, day, never}; }

std::optional<double> RetentionPeriod::allowanceSeconds() const {
    switch (m_value) {
    case forever: return std::nullopt;
    case month: return 2592000.0;
    case week: return 604800.0;
    case day: return 86400.0;
    case never: return 0.0;
    }
    return std::nullopt;
}
