#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

// One copied image, as PNG bytes.
struct ImageCopyEvent {
    QByteArray pngData;
    qint64 changeCount = 0;  // read after the image data
    QDateTime timestamp;
    std::optional<QString> sourceBundleID;
};
