#pragma once

#include <QDateTime>
#include <QString>

// How long ago a clip was copied, in words: "5 minutes ago", "1 hour ago", "in 2 days". Whole
// units, the largest that fits; both history windows use it.
namespace RelativeTime {

QString text(const QDateTime& date, const QDateTime& now);

}  // namespace RelativeTime
