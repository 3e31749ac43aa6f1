#pragma once

#include <QString>
#include <Qt>

#include <optional>

// One key combination: a key (Qt::Key) with its modifiers, the way the stored key ids mean it
// on this platform ("cmd" is Ctrl, "opt" is Alt, "ctrl" is Super, "shift" is Shift).
struct KeyChord {
    int key = 0;
    Qt::KeyboardModifiers modifiers;

    bool operator==(const KeyChord& other) const {
        return key == other.key && modifiers == other.modifiers;
    }
};

// Reading stored key ids ("cmd-shift-v", "opt-c", "shift-space") and drawing them in the
// platform's own notation ("Ctrl+Shift+V"). This is the only place that builds a key label.
namespace KeyLabel {

// The combination a key id names; nothing for an id that is not one ("off", "disabled", typos).
std::optional<KeyChord> chord(const QString& id);
// The label of a key id; an empty string when the id names no combination.
QString label(const QString& id);
QString label(const KeyChord& chord);
// The name of one modifier in the same notation ("Ctrl", "Alt", "Super", "Shift").
QString modifierLabel(Qt::KeyboardModifier modifier);

}  // namespace KeyLabel
