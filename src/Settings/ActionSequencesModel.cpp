#include "Settings/ActionSequencesModel.h"

#include "Actions/ActionSequenceStore.h"
#include "Actions/CustomActionBounds.h"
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

ActionSequencesModel::ActionSequencesModel(SettingsModel& settings, ActionSequenceStore& sequenceStore,
                                           CustomActionStore& customActions, Workspace& workspace, QObject* parent)
    : QObject(parent),
      m_settings(settings),
      m_sequenceStore(sequenceStore),
      m_customActions(customActions),
      m_workspace(workspace) {
    ActionSequenceStore& store = m_sequenceStore;
    connect(&store, &ActionSequenceStore::sequencesChanged, this, &ActionSequencesModel::changed);
    connect(&store, &ActionSequenceStore::saveFailedChanged, this, &ActionSequencesModel::changed);
    // An action made or deleted elsewhere changes the rows, the menu and the verdicts.
    connect(&m_customActions, &CustomActionStore::actionsChanged, this, &ActionSequencesModel::changed);
}

ActionSequencesModel::Editor ActionSequencesModel::editor(Workspace& workspace, const ActionSequence& sequence,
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
            row.title = CustomActionBounds::shownName(action->title);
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

QList<ActionSequencesModel::Editor> ActionSequencesModel::editors() const {
    const QList<TextAction> actions = m_settings.allActions();
    QList<Editor> list;
    for (const ActionSequence& sequence : m_sequenceStore.sequences()) list.append(editor(m_workspace, sequence, actions));
    return list;
}

QList<TextAction> ActionSequencesModel::sequenceStepChoices(const QList<TextAction>& actions) {
    QList<TextAction> choices;
    for (const TextAction& action : actions)
        if (!action.languages && !action.imageSource) choices.append(action);
    return choices;
}

QList<TextAction> ActionSequencesModel::stepChoices() const { return sequenceStepChoices(m_settings.allActions()); }

const QString& ActionSequencesModel::newSequenceName() const { return m_newSequenceName; }

void ActionSequencesModel::setNewSequenceName(const QString& text) {
    if (m_newSequenceName == text) return;
    m_newSequenceName = text;
    Q_EMIT changed();
}

bool ActionSequencesModel::canAddSequence() const { return !trimmedOfSpaces(m_newSequenceName).isEmpty(); }

void ActionSequencesModel::addSequenceFromField() {
    const QString name = trimmedOfSpaces(m_newSequenceName);
    if (name.isEmpty()) return;
    ActionSequenceStore& store = m_sequenceStore;
    QList<ActionSequence> list = store.sequences();
    list.append(ActionSequence{QUuid::createUuid(), name, {}});
    // The field empties first, so the redraw the store's signal brings shows it empty.
    m_newSequenceName.clear();
    store.setSequences(std::move(list));
    store.persist();
    Q_EMIT changed();
}

QString ActionSequencesModel::sequenceName(const ActionSequence& sequence) const {
    for (const ActionSequence& stored : m_sequenceStore.sequences())
        if (stored.id == sequence.id) return stored.name;
    return sequence.name;
}

void ActionSequencesModel::renameSequence(const ActionSequence& sequence, const QString& text) {
    m_sequenceStore.rename(sequence.id, text);
}

void ActionSequencesModel::addSequenceStep(const ActionSequence& sequence, const QString& actionID) {
    QStringList steps = sequence.stepIDs;
    steps.append(actionID);
    m_sequenceStore.setSteps(sequence.id, steps);
}

void ActionSequencesModel::moveSequenceStep(const ActionSequence& sequence, int from, int offset) {
    const int target = from + offset;
    const int count = int(sequence.stepIDs.size());
    if (from < 0 || from >= count || target < 0 || target >= count) return;
    QStringList steps = sequence.stepIDs;
    steps.swapItemsAt(from, target);
    m_sequenceStore.setSteps(sequence.id, steps);
}

void ActionSequencesModel::removeSequenceStep(const ActionSequence& sequence, int position) {
    if (position < 0 || position >= sequence.stepIDs.size()) return;
    QStringList steps = sequence.stepIDs;
    steps.removeAt(position);
    m_sequenceStore.setSteps(sequence.id, steps);
}

void ActionSequencesModel::requestDelete(const ActionSequence& sequence) {
    m_pendingDeleteSequence = sequence;
    Q_EMIT pendingDeleteChanged();
}

const std::optional<ActionSequence>& ActionSequencesModel::pendingDelete() const { return m_pendingDeleteSequence; }

QString ActionSequencesModel::deleteTitle() const {
    if (!m_pendingDeleteSequence) return QString();
    return QStringLiteral("Delete “") + m_pendingDeleteSequence->name + QStringLiteral("”?");
}

QString ActionSequencesModel::deleteMessage() const {
    if (!m_pendingDeleteSequence) return QString();
    return QStringLiteral("This permanently removes “") + m_pendingDeleteSequence->name +
           QStringLiteral("” (its actions are kept). Any Automatic Actions rule using it is cleared.");
}

void ActionSequencesModel::confirmDelete() {
    if (!m_pendingDeleteSequence) return;
    const ActionSequence sequence = *m_pendingDeleteSequence;
    // The Automatic Actions pickers show the view's copy of the rules: it loses the rule too.
    const QString sequenceID = sequence.sequenceID();
    m_settings.choices().dropAutoRulesTo(sequenceID);
    m_sequenceStore.remove(sequence.id);
    m_pendingDeleteSequence.reset();
    Q_EMIT pendingDeleteChanged();
}

void ActionSequencesModel::dismissDelete() {
    if (!m_pendingDeleteSequence) return;
    m_pendingDeleteSequence.reset();
    Q_EMIT pendingDeleteChanged();
}

std::optional<QString> ActionSequencesModel::saveFailure() const {
    if (!m_sequenceStore.saveFailed()) return std::nullopt;
    return kSaveFailed;
}
