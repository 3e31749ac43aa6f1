#pragma once

#include "Settings/ActionReview.h"

#include <QColor>
#include <QString>

class QLabel;
class QWidget;

// The caption texts of the Actions tab's sections: small type in the secondary colour,
// warnings in orange, failures in red.
namespace SettingsStyle {

QColor color(ActionReview::Role role, const QWidget* widget);
// A wrapping caption label, with the symbol before it when one is named.
QWidget* caption(const ActionReview::Line& line, QWidget* parent);
QLabel* captionLabel(const QString& text, ActionReview::Role role, QWidget* parent);

}  // namespace SettingsStyle
