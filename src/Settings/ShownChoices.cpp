#include "Settings/ShownChoices.h"

#include "Actions/ActionSequenceStore.h"
#include "Clipboard/HistoryRetention.h"
#include "Platform/StoredSettings.h"
#include "Platform/UserDefaults.h"

namespace {

// The copy triggers an automatic rule can fire on, in their order.
const char* const kTriggerRawValues[] = {"url", "email", "phone", "number", "json", "richtext"};

}  // namespace

QList<TextAction> ShownChoices::eligibleActions(const QList<TextAction>& actions) {
    QList<TextAction> eligible;
    for (const TextAction& action : actions)
        if (!action.languages && !action.imageSource) eligible.append(action);
    return eligible;
}

QList<ActionSequence> ShownChoices::eligibleSequences(const ActionSequenceStore& store, const QList<TextAction>& actions) {
    QList<ActionSequence> sequences;
    for (const auto& runnable : store.runnableSequences(actions)) sequences.append(runnable.first);
    return sequences;
}

void ShownChoices::load(UserDefaults& defaults, const QSet<QString>& eligible) {
    QMap<QString, QString> stored;
    if (const auto dictionary = defaults.dictionary(StoredSettings::Key::autoActions)) {
        for (auto it = dictionary->cbegin(); it != dictionary->cend(); ++it) {
            if (it.value().typeId() != QMetaType::QString) {
                stored.clear();  // not a dictionary of strings: no rules at all
                break;
            }
            stored.insert(it.key(), it.value().toString());
        }
    }
    m_autoRules.clear();
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        if (eligible.contains(it.value())) m_autoRules.insert(it.key(), it.value());

    QSet<QString> listed;
    if (const auto list = defaults.array(StoredSettings::Key::autoActionsShowMenu))
        for (const QVariant& entry : *list)
            if (entry.typeId() == QMetaType::QString) listed.insert(entry.toString());
    m_autoShowMenu.clear();
    for (const char* raw : kTriggerRawValues)
        if (listed.contains(QLatin1String(raw))) m_autoShowMenu.insert(QLatin1String(raw));

    m_retentionRules = HistoryRetention::rules(defaults);
}

void ShownChoices::dropAutoRulesTo(const QString& target) {
    for (auto it = m_autoRules.begin(); it != m_autoRules.end();)
        it = it.value() == target ? m_autoRules.erase(it) : std::next(it);
}

void ShownChoices::setAutoShowsMenu(const QString& trigger, bool on) {
    if (on) m_autoShowMenu.insert(trigger);
    else m_autoShowMenu.remove(trigger);
}

void ShownChoices::setRetentionRule(const QString& kind, const std::optional<QString>& period) {
    if (period) m_retentionRules.insert(kind, *period);
    else m_retentionRules.remove(kind);
}
