#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include <optional>

// The copied image's thumbnail (when there is one) beside a caption.
class ImageHeaderView final : public QWidget {
    Q_OBJECT
public:
    ImageHeaderView(const QString& caption, const std::optional<QImage>& thumbnail, QWidget* parent = nullptr);
    // The thumbnail's box: fitted into 64 × 32 with its aspect ratio kept.
    static QSize thumbnailSize(const QSize& imageSize);
};
