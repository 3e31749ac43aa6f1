#include "History/HistoryPickerFaces.h"

#include "History/HistoryPickerRowsModel.h"

#include <QPainter>
#include <QPixmap>

const QIcon& HistoryPickerFaces::actionsFace(qreal devicePixelRatio) {
    for (const auto& [ratio, icon] : m_actionsFaces)
        if (ratio == devicePixelRatio) return icon;
    const QSize face = HistoryPickerRowDelegate::actionsFaceSize();
    QPixmap pixmap(face * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    HistoryPickerRowDelegate::paintActionsFace(painter, QRect(QPoint(0, 0), face));
    painter.end();
    m_actionsFaces.emplace_back(devicePixelRatio, QIcon(pixmap));
    return m_actionsFaces.back().second;
}
