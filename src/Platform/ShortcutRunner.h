#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// Runs a named shortcut of the system's Shortcuts tool with a text as its input. Reached
// through ShortcutRunner::shared(), which tests replace with a double.
class ShortcutRunner {
public:
    virtual ~ShortcutRunner() = default;

    // Nothing when the shortcut ran, else the reason for the user.
    virtual QCoro::Task<std::optional<QString>> run(QString name, QString input) = 0;

    static ShortcutRunner& shared();
    // Tests install a double; nullptr restores this system's.
    static void setShared(ShortcutRunner* runner);
};
