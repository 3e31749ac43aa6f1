#pragma once

#include "Actions/HeadlessActionRun.h"
#include "Actions/TextAction.h"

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

// The step labels joined by " → ", for logs and the popup.
QString sequenceDescription(const QList<Step>& steps, const QList<TextAction>& actions);
// "<title> <reason> — it can’t run as a dictation step".
QString blockedMessage(const TextAction& action, const HeadlessActionRun::AutoRunBlocker& blocker);
// One step's label: "Copy to Clipboard", "Paste into Active App", or the action's title
// ("Missing action" when it no longer resolves).
QString stepLabel(const Step& step, const QList<TextAction>& actions);
// Why the step cannot run as a dictation step; nothing when it can.
std::optional<QString> problem(const Step& step, const QList<TextAction>& actions);
// The symbol shown beside a step; a warning triangle for one that cannot run.
QString symbol(const Step& step, const QList<TextAction>& actions);
// The template whose steps, all switched on, are exactly these; nothing otherwise.
std::optional<Template> matchingTemplate(const QList<ConfiguredStep>& configured);

// Removes every step that runs the action, switched on or off; writes only when one went.
void removeSteps(const QString& actionID, UserDefaults& defaults);

}  // namespace DictationAutomation
