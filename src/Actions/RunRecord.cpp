#include "Actions/RunRecord.h"

#include "Platform/UserDefaults.h"
#include "Base/UTC.h"

namespace RunRecord {

void stamp(const QString& text, const Clock& clock, UserDefaults& defaults) {
    const QDateTime now = clock.now().toUTC();
    const QString time = QDateTime(now.date(), QTime(now.time().hour(), now.time().minute(), now.time().second()), kUTC)
                             .toString(Qt::ISODate);
    defaults.set(QStringLiteral("lastRun"), time + QLatin1Char(' ') + text);
}


}  // namespace RunRecord
