#include "HotKeys/SystemShortcutConflict.h"

#include "Platform/GlobalHotKeys.h"

namespace {

GlobalHotKeys*& probe() {
    static GlobalHotKeys* instance = nullptr;
    return instance;
}

constexpr quint32 kModifierMask = 0x1B00;

bool matches(const SystemShortcutConflict::SystemShortcut& s, const HotKeyOption& o) {
    return s.enabled && s.keyCode == o.keyCode && (s.carbonModifiers & kModifierMask) == (o.carbonModifiers & kModifierMask);
}

}  // namespace

void SystemShortcutConflict::setProbe(GlobalHotKeys* p) { probe() = p; }

QList<SystemShortcutConflict::SystemShortcut> SystemShortcutConflict::currentSystemShortcuts() {
    QList<SystemShortcut> taken;
    GlobalHotKeys* keys = probe();
    if (!keys) return taken;
    for (const HotKeyOption& option : HotKeyOption::dictateChoices())
        if (keys->isTakenElsewhere(option.chord())) taken.append({option.keyCode, option.carbonModifiers, true});
    return taken;
}

bool SystemShortcutConflict::systemOwns(const HotKeyOption& option) {
    GlobalHotKeys* keys = probe();
    return keys && keys->isTakenElsewhere(option.chord());
}

std::optional<SystemShortcutConflict::Caution> SystemShortcutConflict::caution(
    const HotKeyOption& option, const std::optional<QList<SystemShortcut>>& systemShortcuts) {
    const QList<SystemShortcut> list = systemShortcuts ? *systemShortcuts : currentSystemShortcuts();
    for (const SystemShortcut& s : list) {
        if (!matches(s, option)) continue;
        return Caution{QStringLiteral("Another program already uses ") + option.label +
                           QStringLiteral(", so the key may never reach Quillory. Change that program’s "
                                          "shortcut, or pick another combo."),
                       true};
    }
    if (option.id == QLatin1String("shift-space")) {
        return Caution{option.label +
                           QStringLiteral(" can trigger while you type (holding Shift through a space). If that "
                                          "gets in the way, pick a combo with %1, %2, or %3.")
                               .arg(KeyLabel::modifierLabel(Qt::ControlModifier),
                                    KeyLabel::modifierLabel(Qt::MetaModifier), KeyLabel::modifierLabel(Qt::AltModifier)),
                       false};
    }
    return std::nullopt;
}
