#include "HotKeys/SystemShortcutConflict.h"

#include "Platform/GlobalHotKeys.h"

namespace {

constexpr quint32 kModifierMask = 0x1B00;

bool matches(const SystemShortcutConflict::SystemShortcut& s, const HotKeyOption& o) {
    return s.enabled && s.keyCode == o.keyCode && (s.carbonModifiers & kModifierMask) == (o.carbonModifiers & kModifierMask);
}

}  // namespace

QList<SystemShortcutConflict::SystemShortcut> SystemShortcutConflict::currentSystemShortcuts() const {
    QList<SystemShortcut> taken;
    for (const HotKeyOption& option : HotKeyOption::dictateChoices())
        if (m_probe.isTakenElsewhere(option.chord())) taken.append({option.keyCode, option.carbonModifiers, true});
    return taken;
}

bool SystemShortcutConflict::systemOwns(const HotKeyOption& option) const {
    return m_probe.isTakenElsewhere(option.chord());
}

std::optional<SystemShortcutConflict::Caution> SystemShortcutConflict::caution(
    const HotKeyOption& option, const std::optional<QList<SystemShortcut>>& systemShortcuts) const {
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
