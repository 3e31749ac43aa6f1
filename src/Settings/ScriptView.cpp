#include "Settings/ScriptView.h"

#include "Settings/ScriptHighlighter.h"
#include "Settings/SectionText.h"

#include <QFontDatabase>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

namespace {

QColor inkColor(ScriptHighlighter::Ink ink) {
    if (const auto rgb = ScriptHighlighter::rgb(ink)) return QColor::fromRgbF(float(rgb->red), float(rgb->green), float(rgb->blue));
    return SectionText::color(ink == ScriptHighlighter::Ink::mark ? SectionText::Tone::orange : SectionText::Tone::secondary);
}

}  // namespace

ScriptView::ScriptView(const QString& script, int height, QWidget* parent) : QPlainTextEdit(parent), m_script(script) {
    setObjectName(QStringLiteral("scriptSource"));
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The quaternary fill at 40 %: a light grey box with rounded corners.
    setStyleSheet(QStringLiteral("QPlainTextEdit#scriptSource { background: rgba(128,128,128,0.10); border: none;"
                                 " border-radius: 6px; }"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(11);
    setFont(mono);
    document()->setDocumentMargin(8);

    const ScriptHighlighter::Highlighted shown = ScriptHighlighter::highlighted(script);
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    QTextBlockFormat block;
    block.setLineHeight(2, QTextBlockFormat::LineDistanceHeight);
    cursor.setBlockFormat(block);
    const QTextCharFormat plain;
    qsizetype at = 0;
    for (const ScriptHighlighter::Run& run : shown.runs) {
        if (run.start > at) cursor.insertText(shown.text.mid(at, run.start - at), plain);
        QTextCharFormat coloured;
        coloured.setForeground(inkColor(run.ink));
        cursor.insertText(shown.text.mid(run.start, run.length), coloured);
        at = run.start + run.length;
    }
    if (at < shown.text.size()) cursor.insertText(shown.text.mid(at), plain);
    cursor.endEditBlock();
    moveCursor(QTextCursor::Start);
}
