#include "Actions/ImageSource.h"

std::optional<ImageSource> imageSourceFromRawValue(const QString& rawValue) {
    if (rawValue == QLatin1String("ocr")) return ImageSource::ocr;
    if (rawValue == QLatin1String("colors")) return ImageSource::colors;
    if (rawValue == QLatin1String("stats")) return ImageSource::stats;
    return std::nullopt;
}

QString rawValue(ImageSource source) {
    switch (source) {
    case ImageSource::ocr: return QStringLiteral("ocr");
    case ImageSource::colors: return QStringLiteral("colors");
    case ImageSource::stats: return QStringLiteral("stats");
    }
    return {};
}
