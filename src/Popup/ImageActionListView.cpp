#include "Popup/ImageActionListView.h"

#include "Popup/ImageHeaderView.h"
#include "Widgets/DividerView.h"
#include "Popup/PopupRowView.h"

#include <QVBoxLayout>

ImageActionListView::ImageActionListView(PopupModel& model, const PopupViewOptions& options, QWidget* parent)
    : PopupBlockView(model, options, parent), m_layout(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("image-action-list"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(4);
    rebuild();
}

void ImageActionListView::sync(PopupModel::Field field) {
    if (field == PopupModel::Field::imageChainActions) rebuild();
}

void ImageActionListView::rebuild() {
    while (QLayoutItem* item = m_layout->takeAt(0)) {
        if (QWidget* w = item->widget()) { w->hide(); w->deleteLater(); }
        delete item;
    }
    PopupModel* model = &m_model;
    auto* header = new ImageHeaderView(QStringLiteral("Image copied"), m_model.imageThumbnail, this);
    header->setContentsMargins(4, 2, 4, 0);
    m_layout->addWidget(header);

    auto add = [&](const QString& title, const QString& icon, std::function<void()> action) {
        PopupRowView::Spec spec;
        spec.title = title;
        spec.systemImage = icon;
        m_layout->addWidget(new PopupRowView(spec, std::move(action), {}, this));
    };
    if (const auto folder = m_model.lastSaveFolder) {
        const QString path = folder->path;
        add(QStringLiteral("Save to ") + folder->name, QStringLiteral("folder.fill"),
            [model, path] { Q_EMIT model->quickSaveRequested(path); });
    }
    add(QStringLiteral("Save to Folder…"), QStringLiteral("folder"),
        [model] { Q_EMIT model->imageSaveRequested(); });
    add(QStringLiteral("Extract Text"), QStringLiteral("text.viewfinder"),
        [model] { Q_EMIT model->extractTextRequested(); });
    add(QStringLiteral("Analyze Colors"), QStringLiteral("eyedropper.halffull"),
        [model] { Q_EMIT model->colorAnalysisRequested(); });
    add(QStringLiteral("Image Stats"), QStringLiteral("chart.bar.xaxis"),
        [model] { Q_EMIT model->imageStatsRequested(); });

    if (!m_model.imageChainActions().isEmpty()) {
        m_layout->addWidget(new DividerView(0, this));
        for (const TextAction& action : m_model.imageChainActions())
            add(action.title, action.systemImage,
                [model, action] { Q_EMIT model->imageChainRequested(action); });
    }
}
