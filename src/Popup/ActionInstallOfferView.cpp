#include "Popup/ActionInstallOfferView.h"

#include "Popup/PopupRowView.h"
#include "Widgets/WidgetStyle.h"

#include <QLabel>
#include <QVBoxLayout>

ActionInstallOfferView::ActionInstallOfferView(PopupModel& model, const PopupViewOptions& options, QWidget* parent)
    : PopupBlockView(model, options, parent) {
    setObjectName(QStringLiteral("install-offer"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto* heading = WidgetStyle::label(QStringLiteral("Quillory action copied"), WidgetStyle::font(12),
                                      WidgetStyle::secondary(), this);
    heading->setContentsMargins(8, 2, 8, 0);
    layout->addWidget(heading);
    const auto* offer = m_model.phase().as<PopupPhase::ActionInstallOffer>();
    PopupRowView::Spec spec;
    spec.title = QStringLiteral("Review & Install “") + (offer ? offer->name : QString()) + QStringLiteral("”");
    spec.systemImage = QStringLiteral("tray.and.arrow.down.fill");
    PopupModel* m = &m_model;
    layout->addWidget(new PopupRowView(spec, [m] { Q_EMIT m->installActionRequested(); }, {}, this));
}
