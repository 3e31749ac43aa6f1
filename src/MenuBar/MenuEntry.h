#pragma once

#include "Platform/KeyLabel.h"

#include <QList>
#include <QString>

#include <optional>

// One row of the status menu as the controller computes it; the tray view draws it as is.
struct MenuEntry {
    enum class Kind { item, separator, header, submenu };

    QString id;            // what the row does (MenuBarModel::Id)
    Kind kind = Kind::item;
    QString title;
    std::optional<KeyChord> shortcut;
    bool visible = true;
    bool enabled = true;
    bool checkable = false;
    bool checked = false;
    QString toolTip;
    QString represented;   // the row's value: a pause duration, a trigger, a bundle id, an engine index
    QList<MenuEntry> children;

    static MenuEntry item(QString id, QString title) {
        MenuEntry e;
        e.id = std::move(id);
        e.title = std::move(title);
        return e;
    }
    static MenuEntry separator() {
        MenuEntry e;
        e.kind = Kind::separator;
        return e;
    }
    static MenuEntry header(QString title) {
        MenuEntry e;
        e.kind = Kind::header;
        e.title = std::move(title);
        e.enabled = false;
        return e;
    }
};
