#include "Clipboard/HistoryPause.h"

#include "Base/JsonUtil.h"

#include <cmath>

double HistoryPause::storedValue() const { return resumeAt ? JsonUtil::toReferenceSeconds(*resumeAt) : -1.0; }

std::optional<HistoryPause> HistoryPause::decode(double stored, const QDateTime& now) {
    if (stored == -1.0) return HistoryPause{};
    if (!(stored > 0.0)) return std::nullopt;
    const QDateTime end = JsonUtil::fromReferenceSeconds(stored);
    if (end.isValid() && now < end) return HistoryPause{end};
    return std::nullopt;
}

std::optional<QString> HistoryPause::remainingDescription(const QDateTime& now) const {
    if (!resumeAt || *resumeAt <= now) return std::nullopt;
    const double seconds = double(now.msecsTo(*resumeAt)) / 1000.0;
    const qint64 minutes = qint64(std::ceil(seconds / 60.0));
    if (minutes <= 59) return QStringLiteral("%1 min left").arg(minutes);
    const qint64 hours = minutes / 60;
    const qint64 rest = minutes % 60;
    if (rest != 0) return QStringLiteral("%1 hr %2 min left").arg(hours).arg(rest);
    return QStringLiteral("%1 hr left").arg(hours);
}

QString HistoryPause::bannerDescription(const QDateTime& now) const {
    const auto remaining = remainingDescription(now);
    const QString head = remaining ? QStringLiteral("History Paused (%1)").arg(*remaining) : QStringLiteral("History Paused");
    return head + QStringLiteral(" \u2014 new copies aren\u2019t being saved.");
}
