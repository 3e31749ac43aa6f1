#include "Popup/ImageHeaderView.h"

#include "Widgets/WidgetStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace {

class Thumbnail final : public QWidget {
public:
    Thumbnail(QImage image, QWidget* parent) : QWidget(parent), m_image(std::move(image)) {
        setObjectName(QStringLiteral("thumbnail"));
        setFixedSize(ImageHeaderView::thumbnailSize(m_image.size()));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 4, 4);
        p.setClipPath(clip);
        p.drawImage(QRectF(rect()), m_image);
    }

private:
    QImage m_image;
};

}  // namespace

QSize ImageHeaderView::thumbnailSize(const QSize& imageSize) {
    if (imageSize.isEmpty()) return {0, 0};
    return imageSize.scaled(64, 32, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

ImageHeaderView::ImageHeaderView(const QString& caption, const std::optional<QImage>& thumbnail, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("image-header"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    if (thumbnail && !thumbnail->isNull()) row->addWidget(new Thumbnail(*thumbnail, this), 0, Qt::AlignVCenter);
    row->addWidget(WidgetStyle::label(caption, WidgetStyle::font(12), WidgetStyle::secondary(), this), 0,
                   Qt::AlignVCenter);
    row->addStretch(1);
}
