#include "Popup/RunningView.h"

#include "Popup/EngineBadge.h"
#include "Popup/LineClampLabel.h"
#include "Widgets/WidgetStyle.h"
#include "Popup/ProgressSpinner.h"
#include "Widgets/SymbolIcons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

RunningView::RunningView(PopupModel& model, const PopupViewOptions& options, QWidget* parent)
    : PopupBlockView(model, options, parent) {
    setObjectName(QStringLiteral("running"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(6);
    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    row->addWidget(new ProgressSpinner(14, this), 0, Qt::AlignVCenter);
    m_title = new LineClampLabel({}, WidgetStyle::font(12), WidgetStyle::secondary(), 1, this);
    m_title->setObjectName(QStringLiteral("running-title"));
    row->addWidget(m_title, 1, Qt::AlignVCenter);
    row->addSpacing(12 - 8);
    m_badge = new EngineBadge({}, this);
    row->addWidget(m_badge, 0, Qt::AlignVCenter);
    auto* cancel = new QToolButton(this);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setAutoRaise(true);
    cancel->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; background: transparent; }"));
    cancel->setIcon(QIcon(SymbolIcons::pixmap(QStringLiteral("xmark.circle.fill"), 14, WidgetStyle::secondary(),
                                              devicePixelRatioF())));
    cancel->setIconSize(QSize(14, 14));
    cancel->setToolTip(QStringLiteral("Cancel"));
    cancel->setFocusPolicy(Qt::NoFocus);
    PopupModel* m = &m_model;
    connect(cancel, &QToolButton::clicked, this, [m] { Q_EMIT m->dismissRequested(); });
    row->addWidget(cancel, 0, Qt::AlignVCenter);
    layout->addLayout(row);
    m_partial = new LineClampLabel({}, WidgetStyle::font(12), WidgetStyle::primary(), kPartialLines, this);
    m_partial->setObjectName(QStringLiteral("partial"));
    layout->addWidget(m_partial);
    restate();
}

void RunningView::sync(PopupModel::Field field) {
    if (field == PopupModel::Field::phase) restate();
}

void RunningView::restate() {
    const auto* running = m_model.phase().as<PopupPhase::Running>();
    if (!running) return;
    m_title->setText(running->actionTitle);
    m_badge->setText(running->engine);
    m_badge->setVisible(!running->engine.isEmpty());
    m_partial->setText(running->partial);
    m_partial->setVisible(!running->partial.isEmpty());
}
