#pragma once

#include <QHash>
#include <QIcon>
#include <QObject>

#include <memory>

class MenuBarModel;
struct MenuEntry;
class QAction;
class QMenu;
class QSystemTrayIcon;

// The tray icon and its menu: draws the controller's rows afresh each time the menu is
// about to show, and hands every choice back to the controller. Holds no logic of its own.
class StatusMenuView : public QObject {
    Q_OBJECT
public:
    explicit StatusMenuView(MenuBarModel& controller, QObject* parent = nullptr);
    ~StatusMenuView() override;

    // Shows the icon in the tray.
    void show();

    QSystemTrayIcon& trayIcon() { return *m_tray; }
    QMenu& menu() { return *m_menu; }
    // The menu action drawn for a row (after the last opening); null when none.
    QAction* action(const QString& id, const QString& represented = QString()) const;

    // How wide a row's title may grow, in average characters of the menu's font, before it is
    // cut with an ellipsis: a long failure must not stretch the whole menu.
    static constexpr int kMaxTitleCharacters = 48;
    static int maxTitleWidth(const QMenu& menu);

    // The icon for the controller's current state, at the usual tray sizes.
    QIcon currentIcon() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void aboutToShow();
    void rebuild(QMenu& into, const QList<MenuEntry>& entries);
    void updateTexts(const QList<MenuEntry>& entries);
    void refreshIcon();

    MenuBarModel& m_controller;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_tray;
    QHash<QString, QAction*> m_actions;
    // The menu closed during the event being handled (cleared on the next turn of the loop).
    bool m_justHidden = false;
};
