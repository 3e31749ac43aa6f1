#include "Settings/AutomaticActionsSection.h"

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

AutomaticActionsSection::AutomaticActionsSection(SettingsModel& view, QObject* parent)
    : SettingsSection(parent), m_view(view) {
    connect(&m_view, &SettingsModel::stateChanged, this, &SettingsSection::changed);
    connect(&m_view.customActions(), &CustomActionStore::actionsChanged, this, &SettingsSection::changed);
    connect(&m_view.sequenceStore(), &ActionSequenceStore::sequencesChanged, this, &SettingsSection::changed);
}

QList<SettingsRow> AutomaticActionsSection::rows() const {
    QList<SettingsRow> out;
    out << SettingsRow::caption(QStringLiteral("autoCaption"), QStringLiteral(
        "Run an action — or a whole Action Sequence — the moment you copy a certain kind of text. By default it runs "
        "instantly; turn on “Always show actions” to pop the menu first and run the default only if you don’t pick "
        "another within a few seconds."));

    // The same targets for every kind of copy.
    QList<SettingsChoice> choices{{kDoNothing, QString()}};
    for (const TextAction& action : m_view.eligibleAutoActions())
        choices.append({BuiltInActionGuide::menuTitle(action), action.id});
    bool first = true;
    for (const ActionSequence& sequence : m_view.eligibleAutoSequences()) {
        choices.append({sequence.name, sequence.sequenceID(), first});
        first = false;
    }

    for (CopyTrigger trigger : CopyTrigger::allCases()) {
        const QString raw = trigger.rawValue();
        SettingsRow picker = SettingsRow::make(SettingsRow::Kind::picker, ruleID(raw),
                                               QStringLiteral("When I copy ") + phrase(raw), m_view.autoRules.value(raw));
        picker.choices = choices;
        out << picker;
        if (!m_view.autoRules.value(raw).isEmpty()) {
            SettingsRow showFirst = SettingsRow::make(SettingsRow::Kind::toggle, showMenuID(raw), kShowFirst,
                                                      m_view.autoShowMenu.contains(raw));
            showFirst.small = true;
            showFirst.indent = 12;
            out << showFirst;
        }
    }
    return out;
}

void AutomaticActionsSection::change(const QString& id, const QVariant& value) {
    const QString raw = id.section(QLatin1Char('.'), 1);
    const auto trigger = CopyTrigger::fromRawValue(raw);
    if (!trigger) return;
    if (id == ruleID(raw)) {
        const QString target = value.toString();
        m_view.autoRules.insert(raw, target);
        // "Do nothing" removes the stored rule rather than storing an empty target.
        AutoActionRules::set(m_view.defaults(), target.isEmpty() ? std::nullopt : std::optional<QString>(target), *trigger);
    } else if (id == showMenuID(raw)) {
        const bool on = value.toBool();
        if (on) m_view.autoShowMenu.insert(raw);
        else m_view.autoShowMenu.remove(raw);
        AutoActionRules::setShowsMenu(m_view.defaults(), on, *trigger);
    } else {
        return;
    }
    Q_EMIT changed();
}
