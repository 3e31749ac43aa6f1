#include "Popup/LanguageChoiceView.h"

#include "Popup/PopupRowView.h"
#include "Widgets/WidgetStyle.h"

#include <QLabel>
#include <QVBoxLayout>

LanguageChoiceView::LanguageChoiceView(PopupModel& model, const PopupViewOptions& options, QWidget* parent)
    : PopupBlockView(model, options, parent) {
    setObjectName(QStringLiteral("language-choice"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto* heading = WidgetStyle::label(QStringLiteral("Translate to…"), WidgetStyle::font(12), WidgetStyle::secondary(), this);
    heading->setContentsMargins(8, 2, 8, 0);
    layout->addWidget(heading);
    const auto* choice = m_model.phase().as<PopupPhase::LanguageChoice>();
    if (!choice) return;
    PopupModel* m = &m_model;
    for (const QString& language : choice->languages) {
        PopupRowView::Spec spec;
        spec.title = language;
        spec.systemImage = QStringLiteral("globe");
        layout->addWidget(new PopupRowView(spec, [m, language] {
            Q_EMIT m->languageRequested(language);
        }, language, this));
    }
}
