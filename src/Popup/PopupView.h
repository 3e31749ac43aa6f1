#pragma once

#include "Popup/PopupModel.h"
#include "Popup/PopupViewOptions.h"

#include <QPointer>
#include <QWidget>

class PopupBlockView;
class QVBoxLayout;

// Fills the popup window: the rounded frame over the popover material, exactly the model's
// popup width wide and as tall as its content, with the content for the current phase.
// Content is made anew when the phase changes kind and updated in place otherwise. Reports
// hover and its laid-out size through the model's callbacks.
class PopupView final : public QWidget {
    Q_OBJECT
public:
    explicit PopupView(PopupModel& model, PopupViewOptions options = {}, QWidget* parent = nullptr);
    ~PopupView() override;

    PopupBlockView* content() const { return m_content; }
    // The size the view wants at the model's width (what contentSizeChanged last reported).
    QSize contentSize() const { return m_size; }

    static constexpr int kPadding = 8;
    static constexpr int kCornerRadius = 12;

    QSize sizeHint() const override { return m_size; }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    void modelChanged(PopupModel::Field field);
    void replaceContent();
    void relayout();

    PopupModel& m_model;
    PopupViewOptions m_options;
    QVBoxLayout* m_layout;
    PopupBlockView* m_content = nullptr;
    int m_kind = -1;
    QSize m_size;
    bool m_opaqueFrame = false;
};
