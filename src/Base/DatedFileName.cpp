#include "Base/DatedFileName.h"

#include <QLocale>

namespace FileNamer {

QString datedBase(const QString& prefix, const QDateTime& at) {
    static const QLocale posix(QLocale::C);
    return prefix + QLatin1Char(' ') + posix.toString(at.toLocalTime(), QStringLiteral("yyyy-MM-dd 'at' HH.mm.ss"));
}

}  // namespace FileNamer
