#include "Settings/AutomaticActionsSectionModel.h"

#include "Actions/ActionSequenceStore.h"
#include "Actions/AutoActionRules.h"
#include "Actions/BuiltInActionGuide.h"
#include "Clipboard/CopyTrigger.h"
#include "Actions/CustomActionStore.h"
#include "Settings/SettingsModel.h"

namespace {

QString phrase(const QString& raw) {
    static const QMap<QString, QString> phrases = {
        {QStringLiteral("url"), QStringLiteral("a link")},
        {QStringLiteral("email"), QStringLiteral("an email address")},
        {QStringLiteral("phone"), QStringLiteral("a phone number")},
        {QStringLiteral("number"), QStringLiteral("a number")},
        {QStringLiteral("json"), QStringLiteral("JSON")},
        {QStringLiteral("richtext"), QStringLiteral("formatted text")},
    };
    return phrases.value(raw, raw);
}

}  // namespace

AutomaticActionsSectionModel::AutomaticActionsSectionModel(SettingsModel& settings, UserDefaults& defaults,
                                                           CustomActionStore& customActions,
                                                           ActionSequenceStore& sequenceStore, QObject* parent)
    : SettingsSectionModel(parent),
      m_settings(settings),
      m_defaults(defaults),
      m_customActions(customActions),
      m_sequenceStore(sequenceStore) {
    connect(&m_settings, &SettingsModel::stateChanged, this, &SettingsSectionModel::changed);
    connect(&m_customActions, &CustomActionStore::actionsChanged, this, &SettingsSectionModel::changed);
    connect(&m_sequenceStore, &ActionSequenceStore::sequencesChanged, this, &SettingsSectionModel::changed);
}

QList<SettingsRow> AutomaticActionsSectionModel::rows() const {
    QList<SettingsRow> out;
    out << SettingsRow::caption(QStringLiteral("autoCaption"), QStringLiteral(
        "Run an action — or a whole Action Sequence — the moment you copy a certain kind of text. By default it runs "
        "instantly; turn on “Always show actions” to pop the menu first and run the default only if you don’t pick "
        "another within a few seconds."));

    // The same targets for every kind of copy.
    QList<SettingsChoice> choices{{kDoNothing, QString()}};
    for (const TextAction& action : ShownChoices::eligibleActions(m_settings.allActions()))
        choices.append({BuiltInActionGuide::menuTitle(action), action.id});
    bool first = true;
    for (const ActionSequence& sequence : ShownChoices::eligibleSequences(m_sequenceStore, m_settings.allActions())) {
        choices.append({sequence.name, sequence.sequenceID(), first});
        first = false;
    }

    for (CopyTrigger trigger : CopyTrigger::allCases()) {
        const QString raw = trigger.rawValue();
        SettingsRow picker = SettingsRow::make(SettingsRow::Kind::picker, ruleID(raw),
                                               QStringLiteral("When I copy ") + phrase(raw), m_settings.choices().autoRules().value(raw));
        picker.choices = choices;
        out << picker;
        if (!m_settings.choices().autoRules().value(raw).isEmpty()) {
            SettingsRow showFirst = SettingsRow::make(SettingsRow::Kind::toggle, showMenuID(raw), kShowFirst,
                                                      m_settings.choices().autoShowMenu().contains(raw));
            showFirst.small = true;
            showFirst.indent = 12;
            out << showFirst;
        }
    }
    return out;
}

void AutomaticActionsSectionModel::change(const QString& id, const QVariant& value) {
    const QString raw = id.section(QLatin1Char('.'), 1);
    const auto trigger = CopyTrigger::fromRawValue(raw);
    if (!trigger) return;
    if (id == ruleID(raw)) {
        const QString target = value.toString();
        m_settings.choices().setAutoRule(raw, target);
        // "Do nothing" removes the stored rule rather than storing an empty target.
        AutoActionRules::set(m_defaults, target.isEmpty() ? std::nullopt : std::optional<QString>(target), *trigger);
    } else if (id == showMenuID(raw)) {
        const bool on = value.toBool();
        m_settings.choices().setAutoShowsMenu(raw, on);
        AutoActionRules::setShowsMenu(m_defaults, on, *trigger);
    } else {
        return;
    }
    Q_EMIT changed();
}
