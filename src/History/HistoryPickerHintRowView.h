#pragma once

#include "History/HistoryPickerFooter.h"

#include <QWidget>

// The footer's key hints on one line: each the key names in semibold, 3 px, then the label, the
// hints 10 px apart. Linux key names are words ("Shift+Return"), so where the full set is wider
// than the room, the row narrows the font and the gaps first and then ends in "…" after the last
// hint that fits; it never wraps and never cuts a hint in half.
class HistoryPickerHintRowView final : public QWidget {
    Q_OBJECT

public:
    explicit HistoryPickerHintRowView(QList<HistoryPickerFooter::Hint> hints, QWidget* parent = nullptr);

    const QList<HistoryPickerFooter::Hint>& hints() const { return m_hints; }
    // How the row is drawn at a width: whether the narrow font is used and how many hints show.
    struct Fit {
        bool condensed = false;
        int gap = 10;
        int shown = 0;
        int width = 0;  // of what is drawn, the "…" included
    };
    Fit fit(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont keyFont(bool condensed) const;
    QFont labelFont(bool condensed) const;
    int hintWidth(const HistoryPickerFooter::Hint& hint, bool condensed) const;

    QList<HistoryPickerFooter::Hint> m_hints;
};
