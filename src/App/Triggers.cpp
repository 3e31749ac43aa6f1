#include "App/Triggers.h"

#include "Platform/StoredSettings.h"
#include "Platform/UserDefaults.h"

#include <QMetaType>

namespace {

const char* const kCopyRaw[] = {"off", "cmd-c", "opt-c", "ctrl-c"};
const char* const kPasteRaw[] = {"off", "cmd-v", "opt-v", "ctrl-v"};

// The string stored under the key, only when a string is stored there.
std::optional<QString> storedString(const UserDefaults& defaults, const char* key) {
    const QVariant value = defaults.value(QString::fromLatin1(key));
    if (!value.isValid() || value.typeId() != QMetaType::QString) return std::nullopt;
    return value.toString();
}

}  // namespace

std::optional<ActionsCopyShortcut> Triggers::actionsCopyShortcutFromRaw(const QString& raw) {
    for (int i = 0; i < 4; ++i)
        if (raw == QLatin1String(kCopyRaw[i])) return ActionsCopyShortcut(i);
    return std::nullopt;
}

std::optional<HistoryPasteShortcut> Triggers::historyPasteShortcutFromRaw(const QString& raw) {
    for (int i = 0; i < 4; ++i)
        if (raw == QLatin1String(kPasteRaw[i])) return HistoryPasteShortcut(i);
    return std::nullopt;
}

QString Triggers::rawValue(ActionsCopyShortcut shortcut) { return QString::fromLatin1(kCopyRaw[int(shortcut)]); }
QString Triggers::rawValue(HistoryPasteShortcut shortcut) { return QString::fromLatin1(kPasteRaw[int(shortcut)]); }

ActionsCopyShortcut Triggers::actionsCopyShortcut(const UserDefaults& defaults) {
    return actionsCopyShortcutFromRaw(StoredSettings::string(StoredSettings::Key::actionsCopyShortcut, defaults))
        .value_or(ActionsCopyShortcut::cmdC);
}

CopyDecision::PopupTrigger Triggers::copyPopupTrigger(const UserDefaults& defaults) {
    switch (actionsCopyShortcut(defaults)) {
    case ActionsCopyShortcut::off: return CopyDecision::PopupTrigger::never;
    case ActionsCopyShortcut::cmdC: return CopyDecision::PopupTrigger::everyCopy;
    case ActionsCopyShortcut::optC:
    case ActionsCopyShortcut::ctrlC: return CopyDecision::PopupTrigger::armedCopy;
    }
    return CopyDecision::PopupTrigger::everyCopy;
}

HistoryPasteShortcut Triggers::historyPasteShortcut(const UserDefaults& defaults) {
    return historyPasteShortcutFromRaw(StoredSettings::string(StoredSettings::Key::historyPasteShortcut, defaults))
        .value_or(HistoryPasteShortcut::off);
}



void Triggers::migrateActionsCopyShortcutIfNeeded(UserDefaults& defaults) {
    if (storedString(defaults, kActionsCopyShortcutKey)) return;
    defaults.set(QString::fromLatin1(kActionsCopyShortcutKey), rawValue(actionsCopyShortcut(defaults)));
}

void Triggers::migrateHistoryPasteShortcutIfNeeded(UserDefaults& defaults) {
    if (storedString(defaults, kHistoryPasteShortcutKey)) return;
    if (defaults.boolean(QString::fromLatin1(kShowHistoryOnPasteKey)))
        defaults.set(QString::fromLatin1(kHistoryPasteShortcutKey), rawValue(HistoryPasteShortcut::cmdV));
}

std::optional<Qt::KeyboardModifiers> Triggers::copyTriggerModifier(ActionsCopyShortcut shortcut) {
    switch (shortcut) {
    case ActionsCopyShortcut::optC: return Qt::KeyboardModifiers(Qt::AltModifier);
    case ActionsCopyShortcut::ctrlC: return Qt::KeyboardModifiers(Qt::MetaModifier);
    case ActionsCopyShortcut::off:
    case ActionsCopyShortcut::cmdC: break;
    }
    return std::nullopt;
}

std::optional<Qt::KeyboardModifiers> Triggers::pasteTriggerModifier(HistoryPasteShortcut shortcut) {
    switch (shortcut) {
    case HistoryPasteShortcut::cmdV: return Qt::KeyboardModifiers(Qt::ControlModifier);
    case HistoryPasteShortcut::optV: return Qt::KeyboardModifiers(Qt::AltModifier);
    case HistoryPasteShortcut::ctrlV: return Qt::KeyboardModifiers(Qt::MetaModifier);
    case HistoryPasteShortcut::off: break;
    }
    return std::nullopt;
}
