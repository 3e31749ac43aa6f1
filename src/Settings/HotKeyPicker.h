#pragma once

#include "HotKeys/HotKeyOption.h"
#include "Settings/SettingsRow.h"

#include <QList>
#include <QString>

#include <functional>

class SettingsModel;

// The row that picks one global hot key: a menu of the offered combinations and "Disabled",
// the red message after a refused registration, and the caution when another program already
// uses the combination. `key` is the stored setting the row edits; it also names the row.
namespace HotKeyPicker {

inline const QString kRefused = QStringLiteral("Couldn’t register — that combination may be in use by another app.");
inline const QString kDisabled = QStringLiteral("disabled");

QList<SettingsRow> rows(const SettingsModel& view, const QString& title, const QString& key,
                        const QList<HotKeyOption>& options);
// The user picked `chosen` in the row: it is stored and registered at once; when the callback
// refuses it, the message shows and the previous choice is stored again (the callback left
// the previous registration in place).
void choose(SettingsModel& view, const QString& key, const std::function<bool(const QString&)>& onChange,
            const QString& chosen);

}  // namespace HotKeyPicker
