#include "Popup/PopupTextField.h"

#include "Base/Clock.h"
#include "Widgets/WidgetStyle.h"

#include <QKeyEvent>
#include <QPointer>

PopupTextField::PopupTextField(const QString& placeholder, Clock& clock, QWidget* parent)
    : QLineEdit(parent), m_clock(clock) {
    setPlaceholderText(placeholder);
    setFont(WidgetStyle::font(12));
    setClearButtonEnabled(false);
}

PopupTextField::~PopupTextField() = default;

void PopupTextField::keyPressEvent(QKeyEvent* event) {
    const bool escape = event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier;
    const bool ctrlPeriod = event->key() == Qt::Key_Period && event->modifiers() == Qt::ControlModifier;
    if (escape || ctrlPeriod) {
        // Handled here only, so the exit fires once.
        event->accept();
        if (onExit) onExit();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void PopupTextField::showEvent(QShowEvent* event) {
    QLineEdit::showEvent(event);
    if (m_shownOnce) return;
    m_shownOnce = true;
    QPointer<PopupTextField> self(this);
    m_focusTimer = m_clock.schedule(kFocusDelay, [self] {
        if (self) self->setFocus(Qt::OtherFocusReason);
    });
}
