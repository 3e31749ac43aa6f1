#include "Settings/HotKeyPicker.h"

#include "HotKeys/SystemShortcutConflict.h"
#include "Settings/SettingsModel.h"

QList<SettingsRow> HotKeyPicker::rows(const SettingsModel& view, const QString& title, const QString& key,
                                      const QList<HotKeyOption>& options) {
    SettingsRow picker = SettingsRow::make(SettingsRow::Kind::picker, key, title, view.table().stringSetting(key));
    for (const HotKeyOption& option : options) picker.choices.append({option.label, option.id});
    picker.choices.append({QStringLiteral("Disabled"), kDisabled, true});
    QList<SettingsRow> out{picker};

    if (const auto error = view.hotKeyError(key)) {
        out.append(SettingsRow::caption(key + QStringLiteral(".error"), *error, SettingsRow::Tone::red));
    }
    if (const auto option = HotKeyOption::option(picker.value.toString())) {
        if (const auto caution = view.shortcutConflicts().caution(*option)) {
            out.append(SettingsRow::caption(key + QStringLiteral(".caution"), caution->message,
                                            caution->isConflict ? SettingsRow::Tone::orange : SettingsRow::Tone::secondary));
        }
    }
    return out;
}

void HotKeyPicker::choose(SettingsModel& view, const QString& key, const std::function<bool(const QString&)>& onChange,
                          const QString& chosen) {
    const QString previous = view.table().stringSetting(key);
    if (chosen == previous) return;  // the menu reopened on the same entry: nothing changed
    // The revert below is the model's own write, which fires no change handler, so nothing
    // has to be marked as reverting to be swallowed.
    view.table().setSetting(key, chosen);
    if (onChange && !onChange(chosen)) {
        view.setHotKeyError(key, kRefused);
        view.table().setSetting(key, previous);
    } else {
        view.setHotKeyError(key, std::nullopt);
    }
    Q_EMIT view.stateChanged();
}
