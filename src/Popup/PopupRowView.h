#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

// One clickable row of the popup: icon, title, dimmer subtitle, a badge capsule and a
// disclosure mark, on a rounded highlight for the keyboard selection or the pointer.
// Painted in one widget so long lists stay cheap to lay out and draw.
class PopupRowView final : public QWidget {
    Q_OBJECT
public:
    struct Spec {
        QString title;
        std::optional<QString> systemImage;
        std::optional<QString> subtitle;
        std::optional<QString> chevron;
        bool indented = false;
        std::optional<QString> trailingBadge;
        bool selected = false;
        std::optional<QString> help;
    };

    // `id` becomes the object name (rows that the keyboard can name carry their row id).
    PopupRowView(Spec spec, std::function<void()> action, const QString& id = {}, QWidget* parent = nullptr);

    const Spec& spec() const { return m_spec; }
    void setSelected(bool selected);
    void setTrailingBadge(std::optional<QString> badge);
    bool isHovered() const { return m_hovered; }
    void setHovered(bool hovered);
    // The highlight behind the row: selection wins over hover; transparent for neither.
    QColor backgroundColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int kIndent = 24;
    // More characters of a title than any row is wide enough to show.
    static constexpr int kLongestTitle = 200;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    Spec m_spec;
    std::function<void()> m_action;
    bool m_hovered = false;
    bool m_pressed = false;
};
