#include "Settings/ActionSequencesSettings.h"

#include "Actions/ActionSequenceStore.h"
#include "Actions/CustomActionStore.h"
#include "Actions/Destination.h"
#include "Actions/SequenceRun.h"
#include "Settings/SettingsModel.h"

#include <algorithm>

namespace {

// Spaces and tabs only: a line break is not trimmed away.
QString trimmedOfSpaces(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c.category() == QChar::Separator_Space || c == QLatin1Char('\t'); };
    while (begin < end && blank(text[begin])) ++begin;
    while (end > begin && blank(text[end - 1])) --end;
    return text.mid(begin, end - begin);
}

const TextAction* findAction(const QList<TextAction>& actions, const QString& id) {
    const auto found = std::find_if(actions.begin(), actions.end(), [&](const TextAction& a) { return a.id == id; });
    return found == actions.end() ? nullptr : &*found;
}

QString badge(Workspace& workspace, const TextAction& action) {
    if (action.envelope) return QStringLiteral("SMART");
    if (!action.destination) return QString();
    const std::optional<Destination> destination = Destination::parse(action.destination);
    return QStringLiteral("→ ") + (destination ? destination->displayName(workspace) : QStringLiteral("…"));
}

}  // namespace

ActionSequencesSettings::ActionSequencesSettings(SettingsModel& view, QObject* parent) : QObject(parent), m_view(view) {
    ActionSequenceStore& store = m_view.sequenceStore();
    connect(&store, &ActionSequenceStore::sequencesChanged, this, &ActionSequencesSettings::changed);
    connect(&store, &ActionSequenceStore::saveFailedChanged, this, &ActionSequencesSettings::changed);
    // An action made or deleted elsewhere changes the rows, the menu and the verdicts.
    connect(&m_view.customActions(), &CustomActionStore::actionsChanged, this, &ActionSequencesSettings::changed);
}

ActionSequencesSettings::Editor ActionSequencesSettings::editor(Workspace& workspace, const ActionSequence& sequence,
                                                               const QList<TextAction>& actions) {
    Editor editor;
    editor.sequence = sequence;
    const int count = int(sequence.stepIDs.size());
    for (int i = 0; i < count; ++i) {
        StepRow row;
        row.position = i;
        row.number = QString::number(i + 1) + QLatin1Char('.');
        if (const TextAction* action = findAction(actions, sequence.stepIDs[i])) {
            row.symbol = action->systemImage;
            row.title = action->title;
            row.badge = badge(workspace, *action);
        } else {
            row.symbol = QStringLiteral("exclamationmark.triangle");
            row.title = QStringLiteral("Missing action");
            row.titleTone = Tone::red;
        }
        row.canMoveEarlier = i > 0;
        row.canMoveLater = i < count - 1;
        editor.steps.append(row);
    }
    const std::optional<QList<TextAction>> steps = SequenceRun::resolveSteps(sequence, actions);
    if (!steps) {
        editor.status = kMissingStatus;
        editor.statusTone = Tone::red;
    } else if (const auto issue = SequenceRun::validationIssue(*steps)) {
        editor.status = issue->message();
        editor.statusTone = Tone::orange;
    } else {
        editor.status = QStringLiteral("Copy → ") + SequenceRun::displayDescription(*steps);
    }
    return editor;
}

QList<ActionSequencesSettings::Editor> ActionSequencesSettings::editors() const {
    const QList<TextAction> actions = m_view.allActions();
    QList<Editor> list;
    for (const ActionSequence& sequence : m_view.sequenceStore().sequences()) list.append(editor(m_view.workspace(), sequence, actions));
    return list;
}

QList<TextAction> ActionSequencesSettings::sequenceStepChoices(const QList<TextAction>& actions) {
    QList<TextAction> choices;
    for (const TextAction& action : actions)
        if (!action.languages && !action.imageSource) choices.append(action);
    return choices;
}

QList<TextAction> ActionSequencesSettings::stepChoices() const { return sequenceStepChoices(m_view.allActions()); }

const QString& ActionSequencesSettings::newSequenceName() const { return m_view.newSequenceName; }

void ActionSequencesSettings::setNewSequenceName(const QString& text) {
    if (m_view.newSequenceName == text) return;
    m_view.newSequenceName = text;
    Q_EMIT changed();
}

bool ActionSequencesSettings::canAddSequence() const { return !trimmedOfSpaces(m_view.newSequenceName).isEmpty(); }

void ActionSequencesSettings::addSequenceFromField() {
    const QString name = trimmedOfSpaces(m_view.newSequenceName);
    if (name.isEmpty()) return;
    ActionSequenceStore& store = m_view.sequenceStore();
    QList<ActionSequence> list = store.sequences();
    list.append(ActionSequence{QUuid::createUuid(), name, {}});
    // The field empties first, so the redraw the store's signal brings shows it empty.
    m_view.newSequenceName.clear();
    store.setSequences(std::move(list));
    store.persist();
    Q_EMIT changed();
}

QString ActionSequencesSettings::sequenceName(const ActionSequence& sequence) const {
    for (const ActionSequence& stored : m_view.sequenceStore().sequences())
        if (stored.id == sequence.id) return stored.name;
    return sequence.name;
}

void ActionSequencesSettings::renameSequence(const ActionSequence& sequence, const QString& text) {
    m_view.sequenceStore().rename(sequence.id, text);
}

void ActionSequencesSettings::addSequenceStep(const ActionSequence& sequence, const QString& actionID) {
    QStringList steps = sequence.stepIDs;
    steps.append(actionID);
    m_view.sequenceStore().setSteps(sequence.id, steps);
}

void ActionSequencesSettings::moveSequenceStep(const ActionSequence& sequence, int from, int offset) {
    const int target = from + offset;
    const int count = int(sequence.stepIDs.size());
    if (from < 0 || from >= count || target < 0 || target >= count) return;
    QStringList steps = sequence.stepIDs;
    steps.swapItemsAt(from, target);
    m_view.sequenceStore().setSteps(sequence.id, steps);
}

void ActionSequencesSettings::removeSequenceStep(const ActionSequence& sequence, int position) {
    if (position < 0 || position >= sequence.stepIDs.size()) return;
    QStringList steps = sequence.stepIDs;
    steps.removeAt(position);
    m_view.sequenceStore().setSteps(sequence.id, steps);
}

void ActionSequencesSettings::requestDelete(const ActionSequence& sequence) {
    m_view.pendingDeleteSequence = sequence;
    Q_EMIT pendingDeleteChanged();
}

const std::optional<ActionSequence>& ActionSequencesSettings::pendingDelete() const { return m_view.pendingDeleteSequence; }

QString ActionSequencesSettings::deleteTitle() const {
    if (!m_view.pendingDeleteSequence) return QString();
    return QStringLiteral("Delete “") + m_view.pendingDeleteSequence->name + QStringLiteral("”?");
}

QString ActionSequencesSettings::deleteMessage() const {
    if (!m_view.pendingDeleteSequence) return QString();
    return QStringLiteral("This permanently removes “") + m_view.pendingDeleteSequence->name +
           QStringLiteral("” (its actions are kept). Any Automatic Actions rule using it is cleared.");
}

void ActionSequencesSettings::confirmDelete() {
    if (!m_view.pendingDeleteSequence) return;
    const ActionSequence sequence = *m_view.pendingDeleteSequence;
    // The Automatic Actions pickers show the view's copy of the rules: it loses the rule too.
    const QString sequenceID = sequence.sequenceID();
    for (auto it = m_view.autoRules.begin(); it != m_view.autoRules.end();)
        it = it.value() == sequenceID ? m_view.autoRules.erase(it) : std::next(it);
    m_view.sequenceStore().remove(sequence.id);
    m_view.pendingDeleteSequence.reset();
    Q_EMIT pendingDeleteChanged();
}

void ActionSequencesSettings::dismissDelete() {
    if (!m_view.pendingDeleteSequence) return;
    m_view.pendingDeleteSequence.reset();
    Q_EMIT pendingDeleteChanged();
}

std::optional<QString> ActionSequencesSettings::saveFailure() const {
    if (!m_view.sequenceStore().saveFailed()) return std::nullopt;
    return kSaveFailed;
}
