#include "Settings/BuiltInActionsModel.h"


#include "Actions/ActionRegistry.h"
#include "Actions/BuiltInActionGuide.h"
#include "Actions/CustomActionStore.h"
#include "Clipboard/ClipboardWriter.h"
#include "Actions/DictationAutomation.h"
#include "Settings/ActionBuilderModel.h"
#include "Settings/DictationStepsModel.h"

BuiltInActionsModel::BuiltInActionsModel(ActionBuilderModel& builder, DictationStepsModel& dictationSteps,
                                         CustomActionStore& customActions, Pasteboard& pasteboard, QObject* parent)
    : QObject(parent),
      m_builder(builder),
      m_dictationSteps(dictationSteps),
      m_customActions(customActions),
      m_pasteboard(pasteboard) {
    // A save of a fork raises its question through the builder.
    connect(&builder, &ActionBuilderModel::changed, this, &BuiltInActionsModel::changed);
}

QList<BuiltInActionsModel::Row> BuiltInActionsModel::rows() const {
    QList<Row> out;
    for (const TextAction& action : ActionRegistry::defaults()) {
        Row row;
        row.action = action;
        if (const auto guide = BuiltInActionGuide::entry(action.id)) {
            row.subtitle = guide->subtitle;
            row.summary = guide->summary;
        }
        row.noAI = action.promptTemplate.isEmpty();
        row.expanded = m_expandedID == action.id;
        row.chevronSymbol = row.expanded ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down");
        row.chevronTip = row.expanded ? QStringLiteral("Hide the details")
                                      : QStringLiteral("Show the prompt and what this action guarantees");
        out.append(row);
    }
    return out;
}

void BuiltInActionsModel::toggle(const QString& id) {
    if (m_expandedID == id) m_expandedID.reset();
    else m_expandedID = id;
    Q_EMIT changed();
}

BuiltInActionsModel::Detail BuiltInActionsModel::detail(const TextAction& action) {
    Detail detail;
    if (const auto guide = BuiltInActionGuide::entry(action.id)) detail.notes = guide->notes;
    detail.notes += BuiltInActionGuide::guardRails(action);
    detail.blocker = BuiltInActionFork::blocker(action);
    if (!detail.blocker) {
        detail.prompt = action.promptTemplate;
        detail.forkCaption = QStringLiteral("Copies this prompt into a new custom action you can edit. “") + action.title +
                             QStringLiteral("” itself stays exactly as it is.");
    }
    return detail;
}

bool BuiltInActionsModel::copyPrompt(const TextAction& action) {
    if (action.promptTemplate.isEmpty()) return false;
    return ClipboardWriter::write(action.promptTemplate, std::nullopt, pasteboard ? *pasteboard : m_pasteboard);
}

std::optional<TextAction> BuiltInActionsModel::builtIn(const std::optional<QString>& id) {
    if (!id) return std::nullopt;
    for (const TextAction& action : ActionRegistry::defaults())
        if (action.id == *id) return action;
    return std::nullopt;
}

std::optional<TextAction> BuiltInActionsModel::forkSource() const { return builtIn(m_builder.draft().forkSourceID); }

QString BuiltInActionsModel::builtInTitle(const std::optional<QString>& forkedFrom) {
    const auto action = builtIn(forkedFrom);
    return action ? action->title : QStringLiteral("the built-in");
}

QString BuiltInActionsModel::forkPrompt(const TextAction& action) {
    QString prompt = action.promptTemplate;
    if (action.languages && !action.languages->isEmpty())
        prompt.replace(QStringLiteral("{{language}}"), action.languages->first());
    return prompt;
}

void BuiltInActionsModel::beginFork(const TextAction& action, std::optional<int> fromStepIndex) {
    if (action.promptTemplate.isEmpty()) return;  // a fixed rewrite has nothing to tailor
    QStringList names;
    for (const CustomAction& existing : m_customActions.actions()) names.append(existing.name);
    m_builder.beginFork(action, BuiltInActionFork::forkName(action.title, names), forkPrompt(action), fromStepIndex);
    // A fork started on the Dictation tab brings the user to the form.
    Q_EMIT formOpened();
}

void BuiltInActionsModel::resetForkToBuiltIn(const CustomAction& action) {
    const auto source = builtIn(action.forkedFrom);
    if (!source || source->promptTemplate.isEmpty()) return;
    CustomActionStore& store = m_customActions;
    // The action as it is now: an edit made while the question was open is kept.
    const std::optional<CustomAction> current = store.action(action.id);
    if (!current) return;
    CustomActionStore::Fields fields;
    fields.name = current->name;
    fields.prompt = forkPrompt(*source);
    // The built-in's behaviour, as the question promised: a prompt run, not a script or a
    // smart action.
    fields.script = std::nullopt;
    fields.envelope = false;
    fields.destination = current->destination;
    fields.imageSource = current->imageSource;
    fields.fileFormat = current->fileFormat;
    fields.engine = current->engine;
    fields.usesContext = current->wantsContext();
    fields.minOutputRatio = source->minOutputRatio;
    fields.forkedFrom = current->forkedFrom;
    store.update(current->id, fields);
    if (store.lastSaveFailure().isEmpty()) m_saveFailure.reset();
    else m_saveFailure = QStringLiteral("Couldn’t save “") + fields.name + QStringLiteral("”: ") + store.lastSaveFailure();
    Q_EMIT changed();
}

bool BuiltInActionsModel::applyStepRepoint(const ActionDraft::StepRepoint& repoint) {
    if (repoint.builtInID == repoint.forkID) return false;
    const QList<DictationAutomation::ConfiguredStep>& steps = m_dictationSteps.steps();
    if (repoint.stepIndex < 0 || repoint.stepIndex >= steps.size()) return false;
    const DictationAutomation::Step& step = steps[repoint.stepIndex].step;
    if (step.kind != DictationAutomation::Step::Kind::action || step.actionID != repoint.builtInID) return false;
    QList<DictationAutomation::ConfiguredStep> next = steps;
    next[repoint.stepIndex].step.actionID = repoint.forkID;
    m_dictationSteps.store(next);
    return true;
}

std::optional<BuiltInActionsModel::Dialog> BuiltInActionsModel::dialog() const {
    if (!m_builder.draft().pendingForkPrompt) return std::nullopt;
    const ActionDraft::ForkPrompt& prompt = *m_builder.draft().pendingForkPrompt;
    Dialog dialog;
    dialog.id = prompt.id();
    dialog.title = prompt.title();
    if (const auto* repoint = std::get_if<ActionDraft::StepRepoint>(&prompt.value)) {
        dialog.message = QStringLiteral("Step ") + QString::number(repoint->stepIndex + 1) +
                         QStringLiteral(" after dictation still runs the built-in “") + repoint->builtInTitle +
                         QStringLiteral("”. Switching it makes your version run instead — you can change it back any time "
                                        "in Settings → Dictation.");
        dialog.confirm = QStringLiteral("Switch the Step");
        dialog.cancel = QStringLiteral("Keep “") + repoint->builtInTitle + QStringLiteral("”");
    } else {
        const CustomAction& action = std::get<CustomAction>(prompt.value);
        dialog.message = QStringLiteral("Your instructions are replaced with “") + builtInTitle(action.forkedFrom) +
                         QStringLiteral("”’s, exactly as Quillory ships it — length check included. Your edits are "
                                        "discarded and can’t be recovered.");
        dialog.confirm = QStringLiteral("Reset");
        dialog.destructive = true;
        dialog.cancel = QStringLiteral("Cancel");
    }
    return dialog;
}

void BuiltInActionsModel::askToReset(const CustomAction& action) {
    m_builder.draft().pendingForkPrompt = ActionDraft::ForkPrompt{action};
    Q_EMIT changed();
}

void BuiltInActionsModel::confirmDialog() {
    if (!m_builder.draft().pendingForkPrompt) return;
    const ActionDraft::ForkPrompt prompt = *std::exchange(m_builder.draft().pendingForkPrompt, std::nullopt);
    if (const auto* repoint = std::get_if<ActionDraft::StepRepoint>(&prompt.value)) applyStepRepoint(*repoint);
    else resetForkToBuiltIn(std::get<CustomAction>(prompt.value));
    Q_EMIT changed();
}

void BuiltInActionsModel::dismissDialog() {
    if (!m_builder.draft().pendingForkPrompt) return;
    m_builder.draft().pendingForkPrompt.reset();
    Q_EMIT changed();
}
