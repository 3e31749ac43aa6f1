#include "Popup/SavedNoticeView.h"

#include "Widgets/WidgetStyle.h"
#include "Widgets/SymbolIcons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

SavedNoticeView::SavedNoticeView(PopupModel& model, const PopupViewOptions& options, QWidget* parent)
    : PopupBlockView(model, options, parent) {
    setObjectName(QStringLiteral("saved-notice"));
    const auto* saved = m_model.phase().as<PopupPhase::Saved>();
    const QString folder = saved ? saved->folderName : QString();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(8);
    auto* check = new QLabel(this);
    check->setPixmap(SymbolIcons::pixmap(QStringLiteral("checkmark.circle.fill"), 16, WidgetStyle::green(),
                                         devicePixelRatioF()));
    row->addWidget(check, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(1);
    texts->addWidget(WidgetStyle::label(QStringLiteral("Saved to ") + folder, WidgetStyle::font(13, QFont::Medium),
                                       WidgetStyle::primary(), this));
    texts->addWidget(WidgetStyle::label(QStringLiteral("Click to show in the file manager"), WidgetStyle::caption2(),
                                       WidgetStyle::secondary(), this));
    row->addLayout(texts);
    row->addSpacing(12);
    row->addStretch(1);
    // The labels pass clicks through, so the whole row takes them.
    for (QLabel* l : findChildren<QLabel*>()) l->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SavedNoticeView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    const auto* saved = m_model.phase().as<PopupPhase::Saved>();
    if (saved) Q_EMIT m_model.revealSavedRequested(saved->path);
}
