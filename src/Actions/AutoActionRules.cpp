#include "Actions/AutoActionRules.h"

#include "Actions/ActionRegistry.h"
#include "Actions/ActionSequenceStore.h"
#include "Actions/SequenceRun.h"
#include "Platform/UserDefaults.h"

#include <QSet>

namespace AutoActionRules {

namespace {
const QString kRules = QStringLiteral("autoActions");
const QString kShowMenu = QStringLiteral("autoActionsShowMenu");

QStringList showMenuList() { return UserDefaults::standard().stringArray(kShowMenu).value_or(QStringList()); }
}  // namespace

QVariantMap bindings() {
    const auto stored = UserDefaults::standard().dictionary(kRules);
    if (!stored) return {};
    for (const QVariant& value : *stored)
        if (value.typeId() != QMetaType::QString) return {};
    return *stored;
}

void set(const std::optional<QString>& targetID, CopyTrigger trigger) {
    QVariantMap rules = bindings();
    if (targetID)
        rules.insert(trigger.rawValue(), *targetID);
    else
        rules.remove(trigger.rawValue());
    UserDefaults::standard().set(kRules, rules);
}

bool showsMenu(CopyTrigger trigger) { return showMenuList().contains(trigger.rawValue()); }

void setShowsMenu(bool shows, CopyTrigger trigger) {
    QStringList list = showMenuList();
    list.removeDuplicates();
    list.removeAll(trigger.rawValue());
    if (shows) list.append(trigger.rawValue());
    UserDefaults::standard().set(kShowMenu, list);
}

void removeRules(const QString& actionID) {
    QVariantMap rules = bindings();
    bool changed = false;
    for (auto it = rules.begin(); it != rules.end();) {
        if (it.value().toString() == actionID) {
            it = rules.erase(it);
            changed = true;
        } else {
            ++it;
        }
    }
    if (changed) UserDefaults::standard().set(kRules, rules);
}

std::optional<Match> match(const CopyEvent& event, const ActionSequenceStore& sequenceStore) {
    const QVariantMap rules = bindings();
    if (rules.isEmpty()) return std::nullopt;
    const QList<TextAction> actions = ActionRegistry::all();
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
            return Match{trigger, target, showsMenu(trigger)};
        }

        auto action = std::find_if(actions.begin(), actions.end(), [&](const TextAction& a) { return a.id == targetID; });
        if (action == actions.end()) continue;
        if (action->languages || action->imageSource) continue;
        if (!action->applies(event)) continue;
        Target target;
        target.action = *action;
        return Match{trigger, target, showsMenu(trigger)};
    }
    return std::nullopt;
}


}  // namespace AutoActionRules
