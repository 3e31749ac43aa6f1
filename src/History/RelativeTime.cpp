#include "History/RelativeTime.h"

#include <cstdlib>

namespace RelativeTime {

QString text(const QDateTime& date, const QDateTime& now) {
    const qint64 seconds = date.secsTo(now);  // positive: in the past
    const qint64 span = std::llabs(seconds);
    struct Unit {
        qint64 seconds;
        const char* one;
        const char* many;
    };
    static const Unit units[] = {
        {365 * 86400, "year", "years"}, {30 * 86400, "month", "months"}, {7 * 86400, "week", "weeks"},
        {86400, "day", "days"},         {3600, "hour", "hours"},         {60, "minute", "minutes"},
        {1, "second", "seconds"},
    };
    qint64 count = 0;
    const Unit* unit = &units[6];
    for (const Unit& u : units)
        if (span >= u.seconds) {
            unit = &u;
            count = span / u.seconds;
            break;
        }
    const QString amount =
        QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? unit->one : unit->many));
    return seconds < 0 ? QStringLiteral("in ") + amount : amount + QStringLiteral(" ago");
}

}  // namespace RelativeTime
