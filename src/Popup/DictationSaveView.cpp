#include "Popup/DictationSaveView.h"

#include "Dictation/TranscriptBuilder.h"
#include "Base/TextUtil.h"
#include "Popup/LineClampLabel.h"
#include "Widgets/DividerView.h"
#include "Popup/PopupRowView.h"
#include "Widgets/WidgetStyle.h"
#include "Widgets/SymbolIcons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

int DictationSaveView::wordCount(const QString& text) { return int(TranscriptBuilder::wordCount(text)); }

QString DictationSaveView::wordCountText(int count) {
    return QString::number(count) + QStringLiteral(" word") + (count == 1 ? QString() : QStringLiteral("s"));
}

DictationSaveView::DictationSaveView(PopupModel& model, const PopupViewOptions& options, QWidget* parent)
    : PopupBlockView(model, options, parent) {
    setObjectName(QStringLiteral("dictation-save"));
    const auto* save = m_model.phase().as<PopupPhase::DictationSave>();
    const DictationTranscript transcript = save ? save->transcript : DictationTranscript{};
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);

    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(8);
    auto* check = new QLabel(header);
    check->setPixmap(SymbolIcons::pixmap(QStringLiteral("checkmark.circle.fill"), 16, WidgetStyle::green(),
                                         devicePixelRatioF()));
    row->addWidget(check, 0, Qt::AlignVCenter);
    row->addWidget(WidgetStyle::label(QStringLiteral("Dictation finished"), WidgetStyle::font(13, QFont::Medium),
                                     WidgetStyle::primary(), header), 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addSpacing(12 - 8);
    auto* count = WidgetStyle::label(wordCountText(wordCount(transcript.text)), WidgetStyle::caption2(),
                                    WidgetStyle::secondary(), header);
    count->setObjectName(QStringLiteral("word-count"));
    row->addWidget(count, 0, Qt::AlignVCenter);
    layout->addWidget(header);

    QString flat = transcript.text;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    auto* preview = new LineClampLabel(flat, WidgetStyle::font(12), WidgetStyle::secondary(), 2, this);
    preview->setObjectName(QStringLiteral("transcript-preview"));
    auto* previewBox = new QHBoxLayout();
    previewBox->setContentsMargins(4, 0, 4, 0);
    previewBox->addWidget(preview);
    layout->addLayout(previewBox);

    if (save && save->note) {
        auto* noteRow = new QHBoxLayout();
        noteRow->setContentsMargins(4, 2, 4, 0);
        noteRow->setSpacing(6);
        const QFontMetrics fm(WidgetStyle::caption());
        auto* warn = new QLabel(this);
        warn->setPixmap(SymbolIcons::pixmap(QStringLiteral("exclamationmark.triangle"), 11, WidgetStyle::orange(),
                                            devicePixelRatioF()));
        warn->setFixedHeight(fm.lineSpacing());
        noteRow->addWidget(warn, 0, Qt::AlignTop);
        auto* note = WidgetStyle::label(*save->note, WidgetStyle::caption(), WidgetStyle::secondary(), this);
        note->setObjectName(QStringLiteral("save-note"));
        note->setWordWrap(true);
        note->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        noteRow->addWidget(note, 1, Qt::AlignTop);
        layout->addLayout(noteRow);
    }
    layout->addWidget(new DividerView(2, this));

    PopupModel* m = &m_model;
    using Choice = PopupModel::DictationSaveChoice;
    const struct { const char* title; const char* icon; Choice choice; } rows[] = {
        {"Copy", "doc.on.doc", Choice::copy},
        {"Save as Clip", "clock", Choice::clip},
        {"Send to Notes (macOS only)", "note.text", Choice::notes},
        {"Save as File…", "doc.badge.plus", Choice::file},
    };
    for (const auto& r : rows) {
        PopupRowView::Spec spec;
        spec.title = QString::fromUtf8(r.title);
        spec.systemImage = QString::fromLatin1(r.icon);
        const Choice choice = r.choice;
        layout->addWidget(new PopupRowView(spec, [m, choice, transcript] {
            Q_EMIT m->dictationSaveRequested(choice, transcript);
        }, {}, this));
    }
}
