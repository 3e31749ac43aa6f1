#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class UserDefaults;

// The post-dictation steps, stored under "dictationAutomationSteps" as "copy", "paste" or
// "action:" plus an action id, each prefixed "off:" while switched off.
namespace DictationAutomation {

inline const QString kStepsKey = QStringLiteral("dictationAutomationSteps");

struct Step {
    enum class Kind { copy, paste, action };
    Kind kind = Kind::copy;
    QString actionID;  // for action steps

    static Step copy() { return {Kind::copy, {}}; }
    static Step paste() { return {Kind::paste, {}}; }
    static Step action(const QString& id) { return {Kind::action, id}; }
    bool operator==(const Step&) const = default;

    // "copy", "paste" or "action:<id>" after trimming; nullopt for anything else.
    static std::optional<Step> parse(const QString& text);
    QString stored() const;
};

struct ConfiguredStep {
    Step step;
    bool enabled = true;
    bool operator==(const ConfiguredStep&) const = default;
};

QList<ConfiguredStep> decode(const QStringList& stored);
QStringList encode(const QList<ConfiguredStep>& steps);
// The stored list; copy, action "fix", paste when none is stored.
QList<ConfiguredStep> steps(const UserDefaults& defaults);
QList<Step> activeSteps(const QList<ConfiguredStep>& steps);

// Removes every step that runs the action, switched on or off; writes only when one went.
void removeSteps(const QString& actionID, UserDefaults& defaults);

}  // namespace DictationAutomation
