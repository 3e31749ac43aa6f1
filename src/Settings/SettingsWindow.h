#pragma once

#include "Settings/SettingsView.h"

#include <QWidget>

#include <functional>

class QLabel;
class QListWidget;
class QStackedWidget;

// The settings window's content: a sidebar of the nine tabs and the selected tab's form, drawn
// over the one SettingsView. Closing only hides it; showing and hiding tell the view it came on
// screen or left it.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 772;
    static constexpr int kSidebarMinWidth = 178;
    static constexpr int kSidebarWidth = 198;
    static constexpr int kSidebarMaxWidth = 230;
    static inline const QString kTitle = QStringLiteral("Quillory Settings");
    static inline const QString kUnfilledText = QStringLiteral("This section isn’t part of this build yet.");

    // One section of a form: its header (empty when the section brings its own) and what draws
    // it; a section without a maker is not part of this build yet.
    struct Section {
        QString header;
        std::function<QWidget*(SettingsView&)> make;
    };
    // The sections of each tab's form, top to bottom.
    static QList<Section> sections(SettingsView::SettingsTab tab);

    explicit SettingsWindow(SettingsView& view, QWidget* parent = nullptr);

    SettingsView& view() const { return m_view; }
    QListWidget* sidebar() const { return m_sidebar; }
    QLabel* titleLabel() const { return m_title; }
    // The form shown for a tab.
    QWidget* pane(SettingsView::SettingsTab tab) const;
    QWidget* currentPane() const;
    // The 20 × 20 tile of a tab's sidebar row.
    static QPixmap tile(const SettingsView::TabInfo& tab, qreal devicePixelRatio = 1.0);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void followSelection();
    static QWidget* makePane(SettingsView& view, SettingsView::SettingsTab tab);

    SettingsView& m_view;
    QListWidget* m_sidebar = nullptr;
    QLabel* m_title = nullptr;
    QStackedWidget* m_panes = nullptr;
};
