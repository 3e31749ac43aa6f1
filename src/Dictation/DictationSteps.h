#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class UserDefaults;

// The post-dictation steps as stored, under "dictationAutomationSteps" as "copy", "paste" or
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

// A named preset of steps, offered by the settings section.
struct Template {
    QString id;
    QString name;
    QString summary;
    QString symbol;
    QList<Step> steps;
    QList<ConfiguredStep> configuredSteps() const;
    bool operator==(const Template&) const = default;
};

// "copy-fix-paste", "fix-copy" and "paste-as-spoken", in that order.
const QList<Template>& templates();

QList<ConfiguredStep> decode(const QStringList& stored);
QStringList encode(const QList<ConfiguredStep>& steps);
// The stored list; copy, action "fix", paste when none is stored.
QList<ConfiguredStep> steps(const UserDefaults& defaults);
QList<Step> activeSteps(const QList<ConfiguredStep>& steps);

// The template whose steps, all switched on, are exactly these; nothing otherwise.
std::optional<Template> matchingTemplate(const QList<ConfiguredStep>& configured);

// Removes every step that runs the action, switched on or off; writes only when one went.
void removeSteps(const QString& actionID, UserDefaults& defaults);

}  // namespace DictationAutomation
