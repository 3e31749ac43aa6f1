#pragma once

#include "Settings/SettingsSectionModel.h"

#include <QWidget>

#include <memory>

class QMessageBox;
class QVBoxLayout;

// Draws a section's rows and hands the user's input back to it; redrawn whole whenever the
// section says its rows changed, except when only pickers' choices or values changed (a store
// of actions reordered under a section of pickers over them): those are refilled in place.
// Controls are filled with their signals blocked, so a redraw never reads as input.
class SettingsSectionView : public QWidget {
    Q_OBJECT
public:
    explicit SettingsSectionView(std::unique_ptr<SettingsSectionModel> section, QWidget* parent = nullptr);
    ~SettingsSectionView() override;

    SettingsSectionModel& section() const { return *m_section; }
    // The control drawn for a row (found by the row's id), or null.
    QWidget* control(const QString& id) const;
    // The confirmation box that is open now, or null.
    QMessageBox* openConfirmation() const { return m_confirmation; }

    static QColor toneColor(SettingsRow::Tone tone, const QPalette& palette);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void redraw();
    // Refills the pickers of `rows` that differ from the drawn ones; false, with nothing
    // changed, when anything else differs or nothing does.
    bool refillPickers(const QList<SettingsRow>& rows);
    QWidget* make(const SettingsRow& row, QWidget* parent);
    void confirm(const SettingsConfirmation& confirmation);

    std::unique_ptr<SettingsSectionModel> m_section;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_body = nullptr;
    QList<SettingsRow> m_drawn;  // the rows m_body shows
    QMessageBox* m_confirmation = nullptr;
};
