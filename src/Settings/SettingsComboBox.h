#pragma once

#include <QComboBox>

// The pop-up menu of the settings window. It takes focus only by click or Tab, and the mouse
// wheel changes its choice only while it has focus: a wheel that scrolls the page past an
// unfocused menu scrolls the page instead of changing the choice under the pointer. Return or
// Enter on its open list only picks the entry: the pane's own Return shortcut stays out of it.
class SettingsComboBox final : public QComboBox {
    Q_OBJECT
public:
    explicit SettingsComboBox(QWidget* parent = nullptr);

    // Characters of an entry's label the menu shows; the rest becomes "…". A combo box measures
    // every entry to size itself, and a name from an older file may be megabytes long.
    static constexpr qsizetype kShownCharacters = 60;
    static QString shownLabel(const QString& label);
    void addChoice(const QString& label, const QVariant& value);

    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    void wheelEvent(QWheelEvent* event) override;
};
