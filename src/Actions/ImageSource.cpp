#include "Actions/ImageSourceTable.h"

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

QString imageSourceTitle(ImageSource source) {
    switch (source) {
    case ImageSource::ocr: return QStringLiteral("Extract Text");
    case ImageSource::colors: return QStringLiteral("Analyze Colors");
    case ImageSource::stats: return QStringLiteral("Image Stats");
    }
    return {};
}

QString imageSourceEngine(ImageSource source) {
    return source == ImageSource::ocr ? QStringLiteral("Tesseract") : QStringLiteral("Quillory");
}

QString imageSourcePickerID(ImageSource source) {
    switch (source) {
    case ImageSource::ocr: return QStringLiteral("img-ocr");
    case ImageSource::colors: return QStringLiteral("img-colors");
    case ImageSource::stats: return QStringLiteral("img-stats");
    }
    return {};
}
