#pragma once

#include "Settings/SettingsModel.h"

#include <QWidget>

#include <functional>

class QLabel;
class QListWidget;
class QStackedWidget;

// The settings window's content: a sidebar of the nine tabs and the selected tab's form, drawn
// over the one SettingsModel. Closing only hides it; showing and hiding tell the view it came on
// screen or left it.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 772;
    static constexpr int kHeight = 700;
    static constexpr int kSidebarMinWidth = 178;
    static constexpr int kSidebarWidth = 198;
    static constexpr int kSidebarMaxWidth = 230;
    static inline const QString kTitle = QStringLiteral("Quillory Settings");

    // One section of a form: its header (empty when the section brings its own, or when the
    // pane's title names it) and what draws it, over the model and the stores it edits.
    using Stores = SettingsModel::Environment;
    struct Section {
        QString header;
        std::function<QWidget*(SettingsModel&, const Stores&)> make;
    };
    // The sections of each tab's form, top to bottom.
    static QList<Section> sections(SettingsModel::SettingsTab tab);

    SettingsWindow(SettingsModel& model, Stores stores, QWidget* parent = nullptr);

    SettingsModel& model() const { return m_model; }
    QListWidget* sidebar() const { return m_sidebar; }
    QLabel* titleLabel() const { return m_title; }
    // The form shown for a tab, built on the first ask if it was not built yet.
    QWidget* pane(SettingsModel::SettingsTab tab) const;
    QWidget* currentPane() const;
    // The 20 × 20 tile of a tab's sidebar row.
    static QPixmap tile(const SettingsModel::TabInfo& tab, qreal devicePixelRatio = 1.0);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void followSelection();
    void buildNextPane();
    QWidget* makePane(SettingsModel::SettingsTab tab) const;

    SettingsModel& m_model;
    const Stores m_stores;
    QListWidget* m_sidebar = nullptr;
    QLabel* m_title = nullptr;
    QStackedWidget* m_panes = nullptr;
    // Which tabs' forms exist; the others hold an empty stand-in until then.
    mutable QList<bool> m_built;
    bool m_restQueued = false;  // the other forms wait for the first paint
};
