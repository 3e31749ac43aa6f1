#pragma once

#include <QColor>
#include <QMap>
#include <QString>

class QFont;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class QWidget;

// The small texts the settings sections explain themselves with: captions in the secondary
// colour, orange warnings, red failures, green ready states.
namespace SectionText {

enum class Tone { secondary, orange, red, green, primary };

QColor color(Tone tone);
// A wrapping label in caption size and the tone's colour.
QLabel* caption(const QString& text, QWidget* parent, Tone tone = Tone::secondary);
// The caption size of a font.
QFont captionFont(const QFont& base);
// Re-colours a label made by caption().
void setTone(QLabel* label, Tone tone);
// A filled dot, then the text, in the tone's colour (the ready and failed status rows).
QString dotted(const QString& text);
// A borderless icon button with its tooltip, the icon in the secondary colour.
QToolButton* iconButton(const QString& symbol, const QString& tip, QWidget* parent);
// A button that opens its own (empty) menu, with room beside its title for the menu's arrow.
QPushButton* menuButton(const QString& text, QWidget* parent);
// A vertical layout without margins on the widget.
QVBoxLayout* column(QWidget* widget, int spacing);
// Empties a container of rows; the rows go later, since one may hold the button being clicked.
void clearRows(QWidget* container);
// A row with its label on the left, as the grouped form draws it, added to `into`.
QHBoxLayout* labelledRow(const QString& title, QVBoxLayout* into, QWidget* parent);
// A field that keeps what the user types while focused, and shows the row's stored form after.
QLineEdit* rowField(const QString& text, const QString& prompt, QWidget* parent);
// Shows the problem of row `index` under it, or hides the label when the row has none.
void showProblem(QLabel* label, const QMap<int, QString>& problems, int index);

}  // namespace SectionText
