#include "Actions/AutoActionRules.h"

#include "Actions/ActionSequenceStore.h"
#include "Actions/SequenceRun.h"
#include "Platform/UserDefaults.h"

#include <QSet>

namespace AutoActionRules {

namespace {
const QString kRules = QStringLiteral("autoActions");
const QString kShowMenu = QStringLiteral("autoActionsShowMenu");

QStringList showMenuList(const UserDefaults& defaults) {
    return defaults.stringArray(kShowMenu).value_or(QStringList());
}
}  // namespace

QVariantMap bindings(const UserDefaults& defaults) {
    const auto stored = defaults.dictionary(kRules);
    if (!stored) return {};
    for (const QVariant& value : *stored)
        if (value.typeId() != QMetaType::QString) return {};
    return *stored;
}

void set(UserDefaults& defaults, const std::optional<QString>& targetID, CopyTrigger trigger) {
    QVariantMap rules = bindings(defaults);
    if (targetID)
        rules.insert(trigger.rawValue(), *targetID);
    else
        rules.remove(trigger.rawValue());
    defaults.set(kRules, rules);
}

bool showsMenu(const UserDefaults& defaults, CopyTrigger trigger) {
    return showMenuList(defaults).contains(trigger.rawValue());
}

void setShowsMenu(UserDefaults& defaults, bool shows, CopyTrigger trigger) {
    QStringList list = showMenuList(defaults);
    list.removeDuplicates();
    list.removeAll(trigger.rawValue());
    if (shows) list.append(trigger.rawValue());
    defaults.set(kShowMenu, list);
}

void removeRules(UserDefaults& defaults, const QString& actionID) {
    QVariantMap rules = bindings(defaults);
    bool changed = false;
    for (auto it = rules.begin(); it != rules.end();) {
        if (it.value().toString() == actionID) {
            it = rules.erase(it);
            changed = true;
        } else {
            ++it;
        }
    }
    if (changed) defaults.set(kRules, rules);
}

std::optional<Match> match(const UserDefaults& defaults, const CopyEvent& event, const QList<TextAction>& actions,
                           const ActionSequenceStore& sequenceStore) {
    const QVariantMap rules = bindings(defaults);
    if (rules.isEmpty()) return std::nullopt;
    for (CopyTrigger trigger : CopyTrigger::allCases()) {
        const auto found = rules.constFind(trigger.rawValue());
        if (found == rules.constEnd()) continue;
        if (!trigger.matches(event)) continue;
        const QString targetID = found.value().toString();

        if (const auto uuid = ActionSequence::uuidFromSequenceID(targetID)) {
            const QList<ActionSequence>& sequences = sequenceStore.sequences();
            auto sequence = std::find_if(sequences.begin(), sequences.end(),
                                         [&](const ActionSequence& s) { return s.id == *uuid; });
            if (sequence == sequences.end()) continue;
            const auto steps = SequenceRun::resolveSteps(*sequence, actions);
            if (!steps || SequenceRun::validationIssue(*steps) || !SequenceRun::applies(*steps, event)) continue;
            Target target;
            target.sequence = *sequence;
            target.steps = *steps;
            return Match{trigger, target, showsMenu(defaults, trigger)};
        }

        auto action = std::find_if(actions.begin(), actions.end(), [&](const TextAction& a) { return a.id == targetID; });
        if (action == actions.end()) continue;
        if (action->languages || action->imageSource) continue;
        if (!action->applies(event)) continue;
        Target target;
        target.action = *action;
        return Match{trigger, target, showsMenu(defaults, trigger)};
    }
    return std::nullopt;
}


}  // namespace AutoActionRules
