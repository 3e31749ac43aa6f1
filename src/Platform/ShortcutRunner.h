#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// Runs a named shortcut of the system's Shortcuts tool with a text as its input. Handed to
// whoever needs it; tests hand a double.
class ShortcutRunner {
public:
    virtual ~ShortcutRunner() = default;

    // Nothing when the shortcut ran, else the reason for the user.
    virtual QCoro::Task<std::optional<QString>> run(QString name, QString input) = 0;
};
