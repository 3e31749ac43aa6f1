#pragma once

#include <QString>
#include <QWidget>

class LineClampLabel;

// A notice line: an icon and a dim text of up to eight lines.
class HintView final : public QWidget {
    Q_OBJECT
public:
    HintView(const QString& icon, const QString& text, QWidget* parent = nullptr);
    LineClampLabel* textLabel() const { return m_text; }
    static constexpr int kMaxLines = 8;

private:
    LineClampLabel* m_text;
};
