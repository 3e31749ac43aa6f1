#pragma once

#include <QDateTime>
#include <QTimeZone>

// UTC as a date's zone, named as the Qt it is built with wants it: Qt 6.8 deprecates Qt::UTC
// where a QTimeZone can be given, and QTimeZone has its plain UTC only since Qt 6.5. Either way
// the date's spec is Qt::UTC.
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
inline const QTimeZone kUTC{QTimeZone::UTC};
#else
inline constexpr Qt::TimeSpec kUTC = Qt::UTC;
#endif
