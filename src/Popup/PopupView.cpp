#include "Popup/PopupView.h"

#include "Popup/ActionInstallOfferView.h"
#include "Popup/ActionListView.h"
#include "Popup/DictatingView.h"
#include "Popup/DictationSaveView.h"
#include "Popup/FolderInputView.h"
#include "Popup/HintView.h"
#include "Popup/ImageActionListView.h"
#include "Popup/LanguageChoiceView.h"
#include "Widgets/WidgetStyle.h"
#include "Popup/PromptInputView.h"
#include "Popup/ResultCardView.h"
#include "Popup/RunningView.h"
#include "Popup/SavedNoticeView.h"
#include "Platform/DesktopCompositor.h"

#include <QGraphicsOpacityEffect>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QVBoxLayout>

namespace {

// A notice line as the content of a phase.
class HintBlock final : public PopupBlockView {
public:
    HintBlock(PopupModel& model, const PopupViewOptions& options, const QString& icon, const QString& text,
              QWidget* parent)
        : PopupBlockView(model, options, parent) {
        setObjectName(QStringLiteral("notice"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new HintView(icon, text, this));
    }
    void sync(PopupModel::Field) override {}
};

// The block for a phase.
PopupBlockView* makeBlock(PopupModel& model, const PopupViewOptions& options, QWidget* parent) {
    const PopupPhase& phase = model.phase();
    switch (PopupPhase::Kind(phase.kind())) {
    case PopupPhase::actions: return new ActionListView(model, options, parent);
    case PopupPhase::imageActions: return new ImageActionListView(model, options, parent);
    case PopupPhase::folderInput: return new FolderInputView(model, options, parent);
    case PopupPhase::promptInput: return new PromptInputView(model, options, parent);
    case PopupPhase::languageChoice: return new LanguageChoiceView(model, options, parent);
    case PopupPhase::tooLong:
        return new HintBlock(model, options, QStringLiteral("exclamationmark.circle"),
                             QStringLiteral("Text is too long (") + QLocale().toString(8000) +
                                 QStringLiteral("-character limit)"),
                             parent);
    case PopupPhase::running: return new RunningView(model, options, parent);
    case PopupPhase::done:
    case PopupPhase::unchanged: return new ResultCardView(model, options, parent);
    case PopupPhase::saved: return new SavedNoticeView(model, options, parent);
    case PopupPhase::actionInstallOffer: return new ActionInstallOfferView(model, options, parent);
    case PopupPhase::failed:
        return new HintBlock(model, options, QStringLiteral("exclamationmark.triangle"),
                             phase.as<PopupPhase::Failed>()->message, parent);
    case PopupPhase::dictating: return new DictatingView(model, options, parent);
    case PopupPhase::dictationSave: return new DictationSaveView(model, options, parent);
    }
    return new HintBlock(model, options, QStringLiteral("exclamationmark.circle"), QString(), parent);
}

}  // namespace

PopupView::PopupView(PopupModel& model, PopupViewOptions options, QWidget* parent)
    : QWidget(parent), m_model(model), m_options(std::move(options)), m_layout(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("popup-view"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    m_layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    m_layout->setSpacing(0);
    m_layout->setSizeConstraint(QLayout::SetNoConstraint);
    connect(&m_model, &PopupModel::changed, this, [this](PopupModel::Field f) { modelChanged(f); });
    replaceContent();
}

PopupView::~PopupView() = default;

void PopupView::modelChanged(PopupModel::Field field) {
    if (field == PopupModel::Field::phase &&
        (m_model.phase().kind() != m_kind || !m_content || !m_content->updatesInPlace())) {
        replaceContent();
        return;
    }
    if (m_content) m_content->sync(field);
    relayout();
}

void PopupView::replaceContent() {
    const bool newKind = m_model.phase().kind() != m_kind;
    if (m_content) {
        // Later: the old content may be running the click that brought us here.
        m_layout->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
    }
    m_kind = m_model.phase().kind();
    m_content = makeBlock(m_model, m_options, this);
    m_layout->addWidget(m_content, 0, Qt::AlignTop);
    if (newKind && m_options.animated && isVisible()) {
        // The new content fades in.
        auto* effect = new QGraphicsOpacityEffect(m_content);
        effect->setOpacity(0);
        m_content->setGraphicsEffect(effect);
        auto* fade = new QPropertyAnimation(effect, "opacity", m_content);
        fade->setDuration(160);
        fade->setStartValue(0.0);
        fade->setEndValue(1.0);
        fade->setEasingCurve(QEasingCurve::OutCubic);
        QPointer<PopupBlockView> block(m_content);
        connect(fade, &QPropertyAnimation::finished, this, [block] { if (block) block->setGraphicsEffect(nullptr); });
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    }
    m_content->show();
    relayout();
}

void PopupView::relayout() {
    // Widgets added to a shown layout are shown only by a queued call; the size is measured now.
    if (m_content)
        for (QWidget* w : m_content->findChildren<QWidget*>())
            if (w->isHidden() && !w->testAttribute(Qt::WA_WState_ExplicitShowHide)) w->show();
    const int width = qRound(m_model.popupWidth());
    m_layout->invalidate();
    if (QLayout* inner = m_content ? m_content->layout() : nullptr) inner->invalidate();
    const int height = m_layout->hasHeightForWidth() ? m_layout->totalHeightForWidth(width)
                                                     : m_layout->totalSizeHint().height();
    const QSize size(width, height);
    resize(size);
    m_layout->activate();
    if (size == m_size) return;
    m_size = size;
    updateGeometry();
    Q_EMIT m_model.contentSizeChanged(QSizeF(size));
}

void PopupView::showEvent(QShowEvent* event) {
    m_opaqueFrame = m_options.compositor && !m_options.compositor->isCompositing();
    QWidget::showEvent(event);
}

void PopupView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QColor border = WidgetStyle::primary();
    border.setAlphaF(0.12);
    if (m_opaqueFrame) {
        // Nothing blends see-through pixels here: they would show black, so every pixel is opaque.
        QColor fill = WidgetStyle::material();
        fill.setAlpha(255);
        p.fillRect(rect(), fill);
        // The border as it reads over the fill, without its own see-through.
        const qreal a = border.alphaF();
        const QColor line = QColor::fromRgbF(fill.redF() * (1 - a) + border.redF() * a,
                                             fill.greenF() * (1 - a) + border.greenF() * a,
                                             fill.blueF() * (1 - a) + border.blueF() * a);
        p.setPen(QPen(line, 1));
        p.drawRect(QRect(rect()).adjusted(0, 0, -1, -1));
        return;
    }
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    QPainterPath shape;
    shape.addRoundedRect(r, kCornerRadius, kCornerRadius);
    p.fillPath(shape, WidgetStyle::material());
    // The border lies inside the edge.
    p.setPen(QPen(border, 1));
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius - 0.5, kCornerRadius - 0.5);
}

void PopupView::enterEvent(QEnterEvent*) {
    Q_EMIT m_model.pointerHoverChanged(true);
}

void PopupView::leaveEvent(QEvent*) {
    Q_EMIT m_model.pointerHoverChanged(false);
}
