#include "Widgets/StatusMenuView.h"

#include "MenuBar/MenuBarModel.h"
#include "MenuBar/MenuEntry.h"
#include "MenuBar/StatusIcon.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QPalette>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {
QString key(const QString& id, const QString& represented) { return id + QChar(0x1f) + represented; }

// A row's title on one line and no wider than the menu's limit; a longer one ends in an
// ellipsis (its tooltip, or the title itself, says the rest).
QString shownTitle(const QMenu& menu, const QString& title) {
    QString line = title;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return menu.fontMetrics().elidedText(line, Qt::ElideRight, StatusMenuView::maxTitleWidth(menu));
}

void setTexts(QAction& action, const QMenu& menu, const MenuEntry& entry) {
    const QString shown = shownTitle(menu, entry.title);
    action.setText(shown);
    action.setToolTip(entry.toolTip.isEmpty() && shown != entry.title ? entry.title : entry.toolTip);
}
}  // namespace

int StatusMenuView::maxTitleWidth(const QMenu& menu) { return menu.fontMetrics().averageCharWidth() * kMaxTitleCharacters; }

StatusMenuView::StatusMenuView(MenuBarModel& controller, QObject* parent)
    : QObject(parent), m_controller(controller), m_menu(std::make_unique<QMenu>()),
      m_tray(std::make_unique<QSystemTrayIcon>()) {
    m_menu->setToolTipsVisible(true);
    m_tray->setContextMenu(m_menu.get());
    connect(m_menu.get(), &QMenu::aboutToShow, this, &StatusMenuView::aboutToShow);
    connect(m_menu.get(), &QMenu::aboutToHide, this, [this] {
        m_controller.menuDidClose();
        m_justHidden = true;
        QTimer::singleShot(0, this, [this] { m_justHidden = false; });
    });
    qApp->installEventFilter(this);
    // A plain click on the icon opens the same menu. So does a click that Qt counts as the second
    // of a double click (it came soon after the last click on the icon) while the menu is closed.
    connect(m_tray.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || (reason == QSystemTrayIcon::DoubleClick && !m_menu->isVisible()))
            m_menu->popup(m_tray->geometry().bottomLeft());
    });
    connect(&m_controller, &MenuBarModel::entriesChanged, this,
            [this] { updateTexts(m_controller.entries()); });
    connect(&m_controller, &MenuBarModel::iconChanged, this, &StatusMenuView::refreshIcon);
    connect(&m_controller, &MenuBarModel::messageRequested, this, [this](const QString& title, const QString& text) {
        m_tray->showMessage(title, text, QSystemTrayIcon::Information);
    });
    refreshIcon();
}

StatusMenuView::~StatusMenuView() { m_tray->setContextMenu(nullptr); }

void StatusMenuView::show() { m_tray->show(); }

bool StatusMenuView::eventFilter(QObject* watched, QEvent* event) {
    // Qt closes every open menu when the application loses activation, and the X server reports
    // that a closed window lost the focus a moment late. A menu opened in between (a tray click
    // right after Settings or the menu closed) vanished at once: it opens again in place.
    if (watched == qApp && event->type() == QEvent::ApplicationDeactivate && m_justHidden && !m_menu->isVisible()) {
        m_justHidden = false;
        const QPoint at = m_menu->pos();
        QTimer::singleShot(0, m_menu.get(), [menu = m_menu.get(), at] { menu->popup(at); });
    }
    return QObject::eventFilter(watched, event);
}

QAction* StatusMenuView::action(const QString& id, const QString& represented) const {
    return m_actions.value(key(id, represented), nullptr);
}

void StatusMenuView::aboutToShow() {
    m_controller.menuWillOpen();
    m_menu->clear();
    m_actions.clear();
    rebuild(*m_menu, m_controller.entries());
}

void StatusMenuView::rebuild(QMenu& into, const QList<MenuEntry>& entries) {
    for (const MenuEntry& entry : entries) {
        if (!entry.visible) continue;
        if (entry.kind == MenuEntry::Kind::separator) {
            into.addSeparator();
            continue;
        }
        QAction* action = nullptr;
        if (entry.kind == MenuEntry::Kind::submenu) {
            QMenu* sub = into.addMenu(QString());
            sub->setToolTipsVisible(true);
            rebuild(*sub, entry.children);
            action = sub->menuAction();
        } else {
            action = into.addAction(QString());
            if (entry.kind == MenuEntry::Kind::item) {
                const QString id = entry.id, represented = entry.represented;
                connect(action, &QAction::triggered, this,
                        [this, id, represented] { m_controller.activate(id, represented); });
            }
        }
        action->setEnabled(entry.enabled);
        action->setCheckable(entry.checkable);
        action->setChecked(entry.checked);
        setTexts(*action, into, entry);
        if (entry.shortcut)
            action->setShortcut(QKeySequence(QKeyCombination(entry.shortcut->modifiers, Qt::Key(entry.shortcut->key))));
        if (!entry.id.isEmpty()) m_actions.insert(key(entry.id, entry.represented), action);
    }
}

void StatusMenuView::updateTexts(const QList<MenuEntry>& entries) {
    // An open menu keeps its layout; only titles and tooltips follow.
    for (const MenuEntry& entry : entries) {
        if (QAction* action = m_actions.value(key(entry.id, entry.represented))) setTexts(*action, *m_menu, entry);
        updateTexts(entry.children);
    }
}

QIcon StatusMenuView::currentIcon() const {
    const auto state = m_controller.iconState();
    QColor color = QApplication::palette().color(QPalette::WindowText);
    // Dimmed like a disabled button while the history is paused.
    if (state.paused) color.setAlphaF(0.45);
    QIcon icon;
    for (int side : {16, 22, 24, 32, 48}) {
        const double pointSize = StatusIcon::pointSizeFitting(side);
        QImage drawn = StatusIcon::image(pointSize, state.badged, state.paused, color);
        QPixmap square(side, side);
        square.fill(Qt::transparent);
        QPainter painter(&square);
        painter.drawImage(QPointF((side - drawn.width()) / 2.0, (side - drawn.height()) / 2.0), drawn);
        painter.end();
        icon.addPixmap(square);
    }
    return icon;
}

void StatusMenuView::refreshIcon() {
    const auto state = m_controller.iconState();
    m_tray->setIcon(currentIcon());
    m_tray->setToolTip(state.toolTip);
}
