#include "Popup/DictatingView.h"

#include "Base/TextUtil.h"
#include "Popup/EngineBadge.h"
#include "Widgets/WidgetStyle.h"
#include "Popup/ProgressSpinner.h"
#include "Popup/RecordingDot.h"
#include "Widgets/SymbolIcons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A one-line label that cuts its text at the end to fit.
class ElidingLabel final : public QLabel {
public:
    explicit ElidingLabel(QWidget* parent) : QLabel(parent) {
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    void setFullText(const QString& text) {
        m_full = text;
        setToolTip(text);
        updateGeometry();
        update();
    }
    const QString& fullText() const { return m_full; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(font());
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                   fontMetrics().elidedText(m_full, Qt::ElideRight, width()));
    }
    QSize sizeHint() const override { return {0, fontMetrics().height()}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    QString m_full;
};

}  // namespace

QString DictatingView::shownPartial(const QString& partial) {
    if (TextUtil::characterCount(partial) <= kPartialCharacters) return partial;
    return QStringLiteral("…") + TextUtil::suffixCharacters(partial, kPartialCharacters);
}

DictatingView::DictatingView(PopupModel& model, const PopupViewOptions& options, QWidget* parent)
    : PopupBlockView(model, options, parent) {
    setObjectName(QStringLiteral("dictating"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(6);

    m_top = new QHBoxLayout();
    m_top->setSpacing(8);
    m_status = WidgetStyle::label({}, WidgetStyle::font(12), WidgetStyle::secondary(), this);
    m_status->setObjectName(QStringLiteral("dictation-status"));
    m_top->addWidget(m_status, 0, Qt::AlignVCenter);
    m_top->addStretch(1);
    m_top->addSpacing(12 - 8);
    m_top->addWidget(new EngineBadge(QStringLiteral("PocketSphinx"), this), 0, Qt::AlignVCenter);
    m_stop = new QToolButton(this);
    m_stop->setObjectName(QStringLiteral("stop"));
    m_stop->setAutoRaise(true);
    m_stop->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; background: transparent; }"));
    m_stop->setToolTip(QStringLiteral("Stop and save"));
    m_stop->setFocusPolicy(Qt::NoFocus);
    m_stop->setIconSize(QSize(16, 16));
    PopupModel* m = &m_model;
    connect(m_stop, &QToolButton::clicked, this, [m] { Q_EMIT m->dictationStopRequested(); });
    m_top->addWidget(m_stop, 0, Qt::AlignVCenter);
    layout->addLayout(m_top);

    m_noteRow = new QWidget(this);
    auto* noteLayout = new QHBoxLayout(m_noteRow);
    noteLayout->setContentsMargins(0, 0, 0, 0);
    noteLayout->setSpacing(4);
    auto* check = new QLabel(m_noteRow);
    check->setPixmap(SymbolIcons::pixmap(QStringLiteral("checkmark.circle"), 11, WidgetStyle::secondary(),
                                         devicePixelRatioF()));
    noteLayout->addWidget(check, 0, Qt::AlignVCenter);
    auto* note = new ElidingLabel(m_noteRow);
    note->setFont(WidgetStyle::caption());
    WidgetStyle::setTextColor(note, WidgetStyle::secondary());
    note->setObjectName(QStringLiteral("dictation-note"));
    m_note = note;
    noteLayout->addWidget(note, 1);
    layout->addWidget(m_noteRow);

    m_partial = WidgetStyle::label({}, WidgetStyle::font(12), WidgetStyle::primary(), this);
    m_partial->setObjectName(QStringLiteral("dictation-partial"));
    m_partial->setWordWrap(true);
    m_partial->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_partial->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(m_partial);
    restate();
}

void DictatingView::sync(PopupModel::Field field) {
    if (field == PopupModel::Field::phase) restate();
}

void DictatingView::restate() {
    const auto* d = m_model.phase().as<PopupPhase::Dictating>();
    if (!d) return;
    const bool labelled = d->label.has_value();
    // The dot stays while listening goes on, so its pulse is not restarted by each new word.
    if (!m_indicator || m_indicatorIsDot == labelled) {
        if (m_indicator) { m_indicator->hide(); m_indicator->deleteLater(); }
        m_indicator = labelled ? static_cast<QWidget*>(new ProgressSpinner(12, this)) : new RecordingDot(this);
        m_indicatorIsDot = !labelled;
        m_top->insertWidget(0, m_indicator, 0, Qt::AlignVCenter);
    }
    m_status->setText(labelled ? *d->label : QStringLiteral("Listening…"));
    m_stop->setIcon(QIcon(SymbolIcons::pixmap(QStringLiteral("stop.circle.fill"), 16,
                                              labelled ? WidgetStyle::secondary() : WidgetStyle::red(),
                                              devicePixelRatioF())));
    m_noteRow->setVisible(d->note.has_value());
    static_cast<ElidingLabel*>(m_note)->setFullText(d->note.value_or(QString()));
    m_partial->setText(shownPartial(d->partial));
    m_partial->setVisible(!d->partial.isEmpty());
}
