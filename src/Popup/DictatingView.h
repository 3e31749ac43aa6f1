#pragma once

#include "Popup/PopupBlockView.h"

class LineClampLabel;
class QHBoxLayout;
class QLabel;
class QToolButton;

// What the speech engine hears while the user dictates: listening (or a status label),
// the engine, a stop button, an optional remark and the live text's last 280 characters.
class DictatingView final : public PopupBlockView {
    Q_OBJECT
public:
    DictatingView(PopupModel& model, const PopupViewOptions& options, QWidget* parent = nullptr);
    void sync(PopupModel::Field field) override;
    bool updatesInPlace() const override { return true; }

    // The live text as shown: whole up to 280 characters, else "…" and its last 280.
    static QString shownPartial(const QString& partial);
    static constexpr int kPartialCharacters = 280;

    QLabel* statusLabel() const { return m_status; }
    QLabel* partialLabel() const { return m_partial; }
    QLabel* noteLabel() const { return m_note; }
    QToolButton* stopButton() const { return m_stop; }
    QWidget* indicator() const { return m_indicator; }

private:
    void restate();
    QHBoxLayout* m_top;
    QWidget* m_indicator = nullptr;
    bool m_indicatorIsDot = false;
    QLabel* m_status;
    QToolButton* m_stop;
    QWidget* m_noteRow;
    QLabel* m_note;
    QLabel* m_partial;
};
