#include "Clipboard/ClipThumbnails.h"

#include "Clipboard/ClipGrouping.h"

#include <QCache>
#include <QDir>
#include <QImageReader>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <cmath>

namespace ClipThumbnails {

namespace {

QMutex& mutex() {
    static QMutex m;
    return m;
}

QCache<QString, QImage>& cache() {
    static QCache<QString, QImage> c(kCacheEntries);
    return c;
}

std::atomic<int> decodes{0};

}  // namespace

QString key(const ClipItem& clip, double maxPixelSize) {
    return ClipGrouping::idText(clip.id) + QLatin1Char('#') + QString::number(qint64(maxPixelSize));
}

int decodeCount() { return decodes.load(); }

std::optional<QImage> thumbnail(const QString& historyFolder, const ClipItem& clip, double maxPixelSize) {
    const auto* image = clip.content.asImage();
    if (!image || !(maxPixelSize > 0) || !std::isfinite(maxPixelSize)) return std::nullopt;
    const QString k = key(clip, maxPixelSize);
    {
        QMutexLocker lock(&mutex());
        if (const QImage* hit = cache().object(k)) return *hit;
    }
    QImageReader reader(QDir(historyFolder).filePath(QStringLiteral("clips/") + image->filename));
    reader.setAutoTransform(true);
    QSize size = reader.size();
    if (!size.isValid()) return std::nullopt;
    // The reader reports the stored size; a quarter turn swaps the sides it will hand back.
    if (reader.transformation().testFlag(QImageIOHandler::TransformationRotate90)) size.transpose();
    const double longer = std::max(size.width(), size.height());
    if (longer > maxPixelSize) {
        const double scale = maxPixelSize / longer;
        QSize scaled(std::max(1, int(std::floor(size.width() * scale))), std::max(1, int(std::floor(size.height() * scale))));
        if (reader.transformation().testFlag(QImageIOHandler::TransformationRotate90)) scaled.transpose();
        reader.setScaledSize(scaled);
    }
    QImage decoded = reader.read();
    ++decodes;
    if (decoded.isNull()) return std::nullopt;
    QMutexLocker lock(&mutex());
    cache().insert(k, new QImage(decoded));
    return decoded;
}

}  // namespace ClipThumbnails
