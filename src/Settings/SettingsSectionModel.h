#pragma once

#include "Settings/SettingsRow.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>

// The rules of one settings section over the settings model. rows() is what shows now;
// change() and press() are the user's input only: filling a control from rows() never calls
// them, so drawing the section calls nothing.
class SettingsSectionModel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QList<SettingsRow> rows() const = 0;
    virtual void change(const QString& id, const QVariant& value) {
        Q_UNUSED(id);
        Q_UNUSED(value);
    }
    virtual void press(const QString& id) { Q_UNUSED(id); }

    // The section came on screen or left it (timers that only serve the screen).
    virtual void shown() {}
    virtual void hidden() {}

    // Looks a row up by id; tests and the widgets use it.
    std::optional<SettingsRow> row(const QString& id) const {
        for (const SettingsRow& r : rows())
            if (r.id == id) return r;
        return std::nullopt;
    }

Q_SIGNALS:
    // What rows() answers may have changed.
    void changed();
};
