#include "Images/TextExtractor.h"

#include <QImage>

QCoro::Task<QString> TextExtractor::extractText(QByteArray png) {
    if (QImage::fromData(png).isNull()) throw Error(kUnreadable);
    throw Error(kUnavailable);
    co_return QString();
}
