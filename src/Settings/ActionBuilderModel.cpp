#include "Settings/ActionBuilderModel.h"

#include "Actions/ActionRegistry.h"
#include "Actions/ActionShare.h"
#include "Actions/BuiltInActionGuide.h"
#include "Actions/CustomAction.h"
#include "Actions/CustomActionBounds.h"
#include "Actions/CustomActionStore.h"
#include "Actions/ImageSource.h"
#include "Actions/SharedAction.h"
#include "Actions/TextAction.h"
#include "Base/Required.h"
#include "Actions/SmartInstructions.h"
#include "Platform/DesktopEntry.h"
#include "Base/TextUtil.h"
#include "Settings/BuiltInActionsModel.h"
#include "Settings/DestinationPicker.h"
#include "Settings/DictationStepsModel.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace {

QList<ActionDraft::NamedTag> named(const QList<Destination::PickerEntry>& entries) {
    QList<ActionDraft::NamedTag> list;
    for (const Destination::PickerEntry& entry : entries) list.append({entry.name, entry.tag});
    return list;
}

QString nameTrimmed(const QString& name) { return TextUtil::trimmedSpacesAndTabs(name); }
QString instructionsTrimmed(const QString& prompt) { return TextUtil::trimmedWhitespaceAndNewlines(prompt); }

std::optional<TextAction> builtIn(const std::optional<QString>& id) { return BuiltInActionsModel::builtIn(id); }

// The built-in's ratio when the action has none of its own but forks one.
std::optional<double> ratioOrForkedRatio(const std::optional<double>& own, const std::optional<QString>& forkedFrom) {
    if (own) return own;
    if (const auto source = builtIn(forkedFrom)) return source->minOutputRatio;
    return std::nullopt;
}


// A shared webhook address that would not pass the webhook sheet's check: why, else nothing.
std::optional<QString> unusableWebhook(const QString& destination) {
    if (!destination.startsWith(QLatin1String("webhook:"))) return std::nullopt;
    const std::optional<Destination> parsed = Destination::parse(destination);
    if (!parsed) return QStringLiteral("it has no address");
    const DestinationPicker::WebhookCheck check = DestinationPicker::checkWebhook(parsed->value());
    if (check.canSave) return std::nullopt;
    return check.warning.value_or(QStringLiteral("URL must start with https://"));
}

std::optional<QString> nonEmpty(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    return text;
}

}  // namespace

ActionBuilderModel::ActionBuilderModel(Environment environment, QObject* parent)
    : QObject(parent),
      m_scripts(environment.scripts),
      m_engines(required(std::move(environment.engines), "engine list")),
      m_customActions(environment.customActions),
      m_workspace(environment.workspace),
      m_appleScript(environment.appleScript),
      m_pasteboard(environment.pasteboard),
      m_dictationSteps(environment.dictationSteps),
      m_installedShortcuts(std::move(environment.installedShortcuts)),
      m_installedBrowsers(required(std::move(environment.installedBrowsers), "browser listing")),
      m_builder(m_scripts, CustomActionBuilder::askingEngines(m_engines)) {}

// The lists the view loads each time it comes on screen are the ones the picker offers.
void ActionBuilderModel::fillBrowsersAndApps() {
    if (m_draft.reviewBrowsers.isEmpty()) m_draft.reviewBrowsers = browsersNow();
    if (m_draft.reviewApps.isEmpty()) m_draft.reviewApps = appsNow();
}

void ActionBuilderModel::setShortcuts(const QStringList& names) { m_draft.reviewShortcuts = names; }

QList<ActionDraft::NamedTag> ActionBuilderModel::browsersNow() const {
    return named(m_installedBrowsers());
}
QList<ActionDraft::NamedTag> ActionBuilderModel::appsNow() const {
    return seams.runningApps ? seams.runningApps() : named(Destination::runningApps(m_workspace));
}
QList<ActionDraft::NamedTag> ActionBuilderModel::noteAppsNow() const {
    return seams.installedNoteApps ? seams.installedNoteApps() : named(Destination::installedNoteApps(m_workspace));
}

quint64 ActionBuilderModel::takeOver() { return ++m_generation; }

// ---- the form

void ActionBuilderModel::newAction() {
    m_draft.newActionName.clear();
    m_draft.newActionPrompt.clear();
    m_draft.buildState = ActionDraft::BuildState::editing;
    m_focus = kNameField;
    Q_EMIT changed();
}

void ActionBuilderModel::setName(const QString& name) {
    if (name == m_draft.newActionName) return;
    m_draft.newActionName = name;
    m_draft.missingBuildFields.remove(kNameField);
    m_draft.nameCollisionMessage.reset();
    Q_EMIT changed();
}

void ActionBuilderModel::setInstructions(const QString& instructions) {
    if (instructions == m_draft.newActionPrompt) return;
    m_draft.newActionPrompt = instructions;
    m_draft.missingBuildFields.remove(kInstructionsField);
    Q_EMIT changed();
}

std::optional<QString> ActionBuilderModel::missingFieldsMessage() const {
    const bool name = m_draft.missingBuildFields.contains(kNameField);
    const bool instructions = m_draft.missingBuildFields.contains(kInstructionsField);
    if (name && instructions) return QStringLiteral("Type a name and instructions first.");
    if (name) return QStringLiteral("Type a name for the action first.");
    if (instructions) return QStringLiteral("Type instructions for the action first.");
    return std::nullopt;
}

std::optional<QString> ActionBuilderModel::formBanner() const {
    if (m_draft.reconstructingID)
        return QStringLiteral("Rebuilding “") + m_draft.newActionName +
               QStringLiteral("” — saving will replace the old version.");
    if (const auto source = builtIn(m_draft.forkSourceID)) {
        const QString& title = source->title;
        return QStringLiteral("Your own version of “") + title +
               QStringLiteral("”, starting from its exact prompt — edit it below to make it yours. “") + title +
               QStringLiteral("” itself doesn’t change, and everything already pointing at it keeps working.");
    }
    return std::nullopt;
}

QString ActionBuilderModel::workingText() const {
    return QStringLiteral("Analyzing “") + m_draft.newActionName + QStringLiteral("”…");
}

void ActionBuilderModel::validateAndStartBuild() {
    QSet<QString> missing;
    if (nameTrimmed(m_draft.newActionName).isEmpty()) missing.insert(kNameField);
    if (instructionsTrimmed(m_draft.newActionPrompt).isEmpty()) missing.insert(kInstructionsField);
    m_draft.missingBuildFields = missing;
    if (!missing.isEmpty()) {
        m_focus = missing.contains(kNameField) ? kNameField : kInstructionsField;
        Q_EMIT changed();
        return;
    }
    m_draft.nameCollisionMessage = BuiltInActionFork::nameProblem(m_draft.newActionName, ActionRegistry::builtInTitles());
    if (!m_draft.nameCollisionMessage)
        m_draft.nameCollisionMessage = CustomActionBounds::problem(nameTrimmed(m_draft.newActionName),
                                                                  instructionsTrimmed(m_draft.newActionPrompt), std::nullopt);
    if (m_draft.nameCollisionMessage) {
        m_focus = kNameField;
        Q_EMIT changed();
        return;
    }
    startBuild();
}

void ActionBuilderModel::refreshMenus() {
    m_draft.reviewBrowsers = browsersNow();
    m_draft.reviewApps = appsNow();
    m_draft.reviewNoteApps = noteAppsNow();
}

void ActionBuilderModel::startBuild() {
    const QString name = nameTrimmed(m_draft.newActionName);
    const QString instructions = instructionsTrimmed(m_draft.newActionPrompt);
    refreshMenus();
    // A new fork keeps the built-in's prompt: no build, no suggestion, no model call.
    if (!m_draft.reconstructingID && m_draft.forkSourceID) {
        enterReview(std::nullopt);
        return;
    }
    if (!m_draft.reconstructingID) {
        m_draft.reviewDestination = seams.suggested ? seams.suggested(instructions) : Destination::suggested(m_workspace, instructions);
        m_draft.reviewFormat.clear();
        if (m_draft.reviewDestination.startsWith(QLatin1String("file:")))
            m_draft.reviewFormat =
                seams.suggestedFormat ? seams.suggestedFormat(instructions) : Destination::suggestedFormat(instructions);
    }
    const bool askModel = !m_draft.reconstructingID && m_draft.reviewDestination.isEmpty();
    m_draft.buildState = ActionDraft::BuildState::working;
    Q_EMIT changed();
    runBuild(takeOver(), name, instructions, askModel);
}

QCoro::Task<> ActionBuilderModel::runBuild(quint64 generation, QString name, QString instructions, bool askModel) {
    QPointer<ActionBuilderModel> self(this);
    // The verdict is asked first so that both model requests run at once.
    QCoro::Task<CustomActionBuilder::Kind> verdict = seams.build ? seams.build(name, instructions)
                                                                 : m_builder.build(name, instructions);
    if (askModel) {
        QCoro::Task<std::optional<Destination::ModelSuggestion>> asking =
            seams.suggestedViaModel ? seams.suggestedViaModel(instructions)
                                    : Destination::suggestedViaModel(m_workspace, instructions, m_engines());
        const std::optional<Destination::ModelSuggestion> suggestion = co_await asking;
        if (self && generation == m_generation && suggestion && !suggestion->tag.isEmpty()) {
            m_draft.reviewDestination = suggestion->tag;
            m_draft.reviewFormat = suggestion->tag.startsWith(QLatin1String("file:")) ? suggestion->format : QString();
            ensurePickerRepresents(suggestion->tag);
            Q_EMIT changed();
        }
    }
    const CustomActionBuilder::Kind kind = co_await verdict;
    if (!self) co_return;
    if (generation != m_generation) {
        Q_EMIT changed();
        co_return;  // the builder was taken by a newer build, fork, rebuild or import
    }
    if (const auto* script = std::get_if<CustomActionBuilder::Script>(&kind))
        enterReview(script->source);
    else
        enterReview(std::nullopt);
}

void ActionBuilderModel::ensurePickerRepresents(const QString& tag) {
    if (tag.startsWith(QLatin1String("shortcut:"))) {
        const QString name = tag.mid(int(QStringLiteral("shortcut:").size()));
        if (!m_draft.reviewShortcuts.contains(name)) m_draft.reviewShortcuts.append(name);
        return;
    }
    QList<ActionDraft::NamedTag>* list = nullptr;
    if (tag.startsWith(QLatin1String("browser:")))
        list = &m_draft.reviewBrowsers;
    else if (tag.startsWith(QLatin1String("app:")))
        list = &m_draft.reviewApps;
    else if (tag.startsWith(QLatin1String("noteapp:")))
        list = &m_draft.reviewNoteApps;
    if (!list) return;
    for (const ActionDraft::NamedTag& entry : *list)
        if (entry.tag == tag) return;
    const std::optional<Destination> parsed = Destination::parse(tag);
    list->append({parsed ? parsed->displayName(m_workspace) : tag, tag});
}

// ---- the review

void ActionBuilderModel::enterReview(std::optional<QString> script) {
    const quint64 generation = takeOver();
    m_draft.buildState = ActionDraft::BuildState::review;
    m_draft.reviewScript = script;
    m_draft.builderMessage.reset();
    m_importCheck = script && m_draft.importedShare ? ImportCheck::pending : ImportCheck::none;
    fillPickerLists();
    // A suggested, rebuilt or imported destination gets its menu entry before the review shows.
    ensurePickerRepresents(m_draft.reviewDestination);
    Q_EMIT changed();
    if (script) runSamples(generation, *script, m_draft.importedShare);
}

QCoro::Task<> ActionBuilderModel::runSamples(quint64 generation, QString script, bool imported) {
    QPointer<ActionBuilderModel> self(this);
    QCoro::Task<QList<ScriptRunner::PreviewPair>> previewing = seams.preview ? seams.preview(script) : m_scripts.preview(script);
    const QList<ScriptRunner::PreviewPair> pairs = co_await previewing;
    if (!self) co_return;
    const auto current = [&] { return generation == m_generation && m_draft.reviewScript == script; };
    if (current()) {
        QList<QPair<QString, QString>> shown;
        for (const ScriptRunner::PreviewPair& pair : pairs) shown.append({pair.input, pair.output});
        m_draft.scriptPreview = shown;
        Q_EMIT changed();
    }
    std::optional<QString> problem;
    if (imported && current()) {
        QCoro::Task<std::optional<QString>> checking = seams.validate ? seams.validate(script) : m_scripts.validate(script);
        problem = co_await checking;
        if (!self) co_return;
    }
    if (!current()) {
        Q_EMIT changed();
        co_return;  // a verdict on a script the review no longer shows
    }
    m_draft.importScriptError = problem;
    if (imported) m_importCheck = problem ? ImportCheck::failed : ImportCheck::passed;
    Q_EMIT changed();
}

void ActionBuilderModel::regenerateAsScript() {
    const QString instructions = instructionsTrimmed(m_draft.newActionPrompt);
    m_draft.buildState = ActionDraft::BuildState::working;
    m_draft.scriptGenerationFailed = false;
    Q_EMIT changed();
    runScriptGeneration(takeOver(), instructions);
}

QCoro::Task<> ActionBuilderModel::runScriptGeneration(quint64 generation, QString instructions) {
    QPointer<ActionBuilderModel> self(this);
    QCoro::Task<std::optional<QString>> making =
        seams.makeScript ? seams.makeScript(instructions) : m_builder.makeScript(instructions);
    const std::optional<QString> script = co_await making;
    if (!self) co_return;
    if (generation != m_generation) {
        Q_EMIT changed();
        co_return;
    }
    m_draft.scriptGenerationFailed = !script;
    enterReview(script);
}

void ActionBuilderModel::useAIInstead() {
    m_draft.reviewScript.reset();
    m_draft.buildState = ActionDraft::BuildState::review;
    // The script's check no longer matters: the action is installed as a prompt.
    m_importCheck = ImportCheck::none;
    takeOver();
    Q_EMIT changed();
}

bool ActionBuilderModel::isSmart(const std::optional<QString>& script) const {
    return !script && SmartInstructions::isSmart(instructionsTrimmed(m_draft.newActionPrompt));
}

bool ActionBuilderModel::canSave() const {
    if (!m_draft.reviewScript) return true;
    if (m_draft.importScriptError) return false;
    return m_importCheck == ImportCheck::none || m_importCheck == ImportCheck::passed;
}

bool ActionBuilderModel::saveReviewed(const std::optional<QString>& script) {
    if (script && (m_draft.importScriptError || m_importCheck == ImportCheck::pending || m_importCheck == ImportCheck::failed))
        return false;  // an imported script must pass its check before it can be installed

    CustomActionStore::Fields fields;
    fields.name = nameTrimmed(m_draft.newActionName);
    fields.prompt = instructionsTrimmed(m_draft.newActionPrompt);
    fields.script = script;
    const QString& destination = m_draft.reviewDestination;
    if (!destination.isEmpty() && !DestinationPicker::isChooseValue(destination)) fields.destination = destination;
    fields.envelope = !script && SmartInstructions::isSmart(fields.prompt);
    fields.imageSource = nonEmpty(m_draft.reviewImageSource);
    if (fields.destination && fields.destination->startsWith(QLatin1String("file:")))
        fields.fileFormat = nonEmpty(m_draft.reviewFormat);
    if (!script) fields.engine = nonEmpty(m_draft.reviewEngine);
    fields.usesContext = m_draft.reviewUsesContext && !script && !fields.envelope;
    if (!script && !fields.envelope && m_draft.reviewKeepsLengthGuard) fields.minOutputRatio = m_draft.reviewMinOutputRatio;
    fields.forkedFrom = m_draft.forkSourceID;
    // An imported action reaches the store only here, so its bounds are checked here too.
    if (const auto tooLong = CustomActionBounds::problem(fields.name, fields.prompt, fields.script)) {
        m_draft.builderMessage = *tooLong;
        Q_EMIT changed();
        return false;
    }

    CustomActionStore& store = m_customActions;
    std::optional<CustomAction> added;
    if (m_draft.reconstructingID)
        store.update(*m_draft.reconstructingID, fields);
    else if (m_unsavedAddedID)
        store.update(*m_unsavedAddedID, fields);  // retrying a save that could not be written
    else
        added = store.add(fields);
    if (!store.lastSaveFailure().isEmpty()) {
        if (added) m_unsavedAddedID = added->id;
        m_draft.builderMessage = QStringLiteral("Couldn’t save “") + fields.name + QStringLiteral("”: ") + store.lastSaveFailure();
        Q_EMIT changed();
        return false;
    }
    if (m_unsavedAddedID && !m_draft.reconstructingID) added = store.action(*m_unsavedAddedID);
    m_unsavedAddedID.reset();

    // A fork started from a dictation step that still runs the built-in asks whether to switch it.
    if (added && m_draft.forkStepIndex && m_draft.forkSourceID) {
        const int index = *m_draft.forkStepIndex;
        if (const auto source = builtIn(m_draft.forkSourceID); source && index >= 0 && index < m_dictationSteps.steps().size() &&
                                                                m_dictationSteps.steps()[index].step ==
                                                                    DictationAutomation::Step::action(source->id)) {
            ActionDraft::StepRepoint repoint;
            repoint.id = QUuid::createUuid();
            repoint.stepIndex = index;
            repoint.builtInID = source->id;
            repoint.builtInTitle = source->title;
            repoint.forkID = added->actionID();
            repoint.forkName = fields.name;
            m_draft.pendingForkPrompt = ActionDraft::ForkPrompt{repoint};
        }
    }
    // Notes, TextEdit and Reminders would ask for a permission here; this desktop has none of
    // them, and no other destination needs one.
    resetBuild();
    return true;
}

void ActionBuilderModel::resetBuild() {
    takeOver();
    m_draft.newActionName.clear();
    m_draft.newActionPrompt.clear();
    m_draft.missingBuildFields.clear();
    m_draft.reviewDestination.clear();
    m_draft.reviewFormat.clear();
    m_draft.reviewEngine.clear();
    m_draft.reviewImageSource.clear();
    m_draft.reviewUsesContext = false;
    m_draft.reviewMinOutputRatio.reset();
    m_draft.reviewKeepsLengthGuard = true;
    m_draft.showWebhookSheet = false;
    m_draft.webhookURL.clear();
    m_draft.webhookPreset = QStringLiteral("json");
    m_draft.reconstructingID.reset();
    m_draft.forkSourceID.reset();
    m_draft.forkStepIndex.reset();
    m_draft.nameCollisionMessage.reset();
    m_draft.scriptGenerationFailed = false;
    m_draft.importedShare = false;
    m_draft.importRenamedFrom.reset();
    m_draft.importScriptError.reset();
    m_draft.importReviewPoints.clear();
    m_draft.builderMessage.reset();
    m_importCheck = ImportCheck::none;
    m_unsavedAddedID.reset();
    m_draft.reviewScript.reset();
    m_draft.buildState = ActionDraft::BuildState::collapsed;
    Q_EMIT changed();
}

void ActionBuilderModel::beginEdit(const CustomAction& action) {
    // Nothing of an earlier form or review (an import's banner, a fork's step) carries over.
    resetBuild();
    m_draft.newActionName = CustomActionBounds::shownName(action.name);
    m_draft.newActionPrompt = action.prompt;
    m_draft.reviewDestination = action.destination.value_or(QString());
    m_draft.reviewFormat = action.fileFormat.value_or(QString());
    m_draft.reviewEngine = action.engine.value_or(QString());
    m_draft.reviewImageSource = action.imageSource.value_or(QString());
    m_draft.reviewUsesContext = action.wantsContext();
    m_draft.reviewMinOutputRatio = ratioOrForkedRatio(action.minOutputRatio, action.forkedFrom);
    m_draft.reviewKeepsLengthGuard = action.minOutputRatio.has_value();
    m_draft.forkSourceID = action.forkedFrom;
    m_draft.reconstructingID = action.id;
    m_draft.buildState = ActionDraft::BuildState::editing;
    setFocusedField(kNameField);
    Q_EMIT changed();
}

void ActionBuilderModel::beginImport(const SharedAction& shared, const QSet<QString>& engines) {
    // The review replaces whatever the builder showed; nothing of it carries over.
    resetBuild();
    QStringList existing;
    for (const CustomAction& action : m_customActions.actions()) existing.append(action.name);
    m_draft.newActionName = BuiltInActionFork::disambiguated(shared.name, ActionRegistry::builtInTitles(), existing);
    m_draft.importRenamedFrom =
        m_draft.newActionName != shared.name ? std::optional<QString>(shared.name) : std::nullopt;
    m_draft.newActionPrompt = shared.prompt;
    m_draft.reconstructingID.reset();
    m_draft.forkSourceID = shared.forkedFrom;
    m_draft.forkStepIndex.reset();
    m_draft.reviewMinOutputRatio = ratioOrForkedRatio(shared.minOutputRatio, shared.forkedFrom);
    m_draft.reviewKeepsLengthGuard = shared.minOutputRatio.has_value();
    m_draft.importedShare = true;
    m_draft.scriptGenerationFailed = false;
    m_draft.importScriptError.reset();
    m_draft.missingBuildFields.clear();

    // What the action would do, shown before the user accepts it; a webhook address that the
    // webhook sheet would refuse is not taken over.
    SharedAction taken = shared;
    std::optional<QString> refusedWebhook;
    if (shared.destination)
        if (const auto why = unusableWebhook(*shared.destination)) {
            refusedWebhook = QStringLiteral("The shared webhook address “") + *shared.destination +
                             QStringLiteral("” can’t be used (") + *why +
                             QStringLiteral(") — the result goes to the clipboard only.");
            taken.destination.reset();
        }
    m_draft.importReviewPoints = ActionShare::reviewPoints(taken).lines();
    if (refusedWebhook) m_draft.importReviewPoints.append(*refusedWebhook);

    m_draft.reviewDestination = taken.destination.value_or(QString());
    m_draft.reviewFormat = shared.fileFormat.value_or(QString());
    m_draft.reviewEngine = shared.engine && engines.contains(*shared.engine) ? *shared.engine : QString();
    m_draft.reviewImageSource =
        shared.imageSource && imageSourceFromRawValue(*shared.imageSource) ? *shared.imageSource : QString();
    // The review's toggle starts where the sender left it; the user sees it before saving.
    m_draft.reviewUsesContext = shared.usesContext.value_or(false);
    refreshMenus();
    if (!m_draft.reviewDestination.isEmpty()) ensurePickerRepresents(m_draft.reviewDestination);
    enterReview(shared.script);
}

void ActionBuilderModel::beginFork(const TextAction& action, const QString& forkName, const QString& forkPrompt,
                                   std::optional<int> fromStepIndex) {
    resetBuild();
    m_draft.newActionName = forkName;
    m_draft.newActionPrompt = forkPrompt;
    m_draft.forkSourceID = action.id;
    m_draft.forkStepIndex = fromStepIndex;
    m_draft.reviewMinOutputRatio = action.minOutputRatio;
    m_draft.reviewKeepsLengthGuard = true;
    m_draft.buildState = ActionDraft::BuildState::editing;
    setFocusedField(kNameField);
    Q_EMIT changed();
}

// ---- destinations

void ActionBuilderModel::fillPickerLists() {
    if (m_draft.reviewBrowsers.isEmpty()) m_draft.reviewBrowsers = browsersNow();
    if (m_draft.reviewApps.isEmpty()) m_draft.reviewApps = appsNow();
    if (m_draft.reviewNoteApps.isEmpty()) m_draft.reviewNoteApps = noteAppsNow();
    runShortcutListing();
}

QCoro::Task<> ActionBuilderModel::runShortcutListing() {
    QPointer<ActionBuilderModel> self(this);
    QCoro::Task<QStringList> listing =
        m_installedShortcuts ? m_installedShortcuts() : Destination::installedShortcuts();
    const QStringList names = co_await listing;
    if (!self) co_return;
    m_draft.reviewShortcuts = names;
    // The current destination stays selectable after every refresh of the list.
    ensurePickerRepresents(m_draft.reviewDestination);
    Q_EMIT changed();
}

void ActionBuilderModel::chooseDestination(const QString& value) {
    const QString previous = m_draft.reviewDestination;
    m_draft.reviewDestination = value;
    if (value == DestinationPicker::kWebhookChoose) {
        prepareWebhookSheet(previous);
        m_draft.reviewDestination = previous.startsWith(QLatin1String("webhook:")) ? previous : QString();
        m_draft.showWebhookSheet = true;
        Q_EMIT changed();
        return;
    }
    std::optional<Panel> panel;
    if (value == DestinationPicker::kAppChoose) panel = Panel::app;
    if (value == DestinationPicker::kFileChoose) panel = Panel::folder;
    if (value == DestinationPicker::kFileAppendChoose) panel = Panel::appendFile;
    Q_EMIT changed();
    if (!panel) return;
    if (!seams.openPanel) {
        answerPanel(*panel, previous, std::nullopt);
        return;
    }
    QPointer<ActionBuilderModel> self(this);
    const quint64 generation = m_generation;
    seams.openPanel(*panel, [self, generation, panel = *panel, previous](std::optional<QString> path) {
        // The review the dialog was opened from may be gone by the time it answers.
        if (!self || self->m_generation != generation) return;
        self->answerPanel(panel, previous, std::move(path));
    });
}

void ActionBuilderModel::answerPanel(Panel panel, const QString& previous, std::optional<QString> path) {
    switch (panel) {
    case Panel::app: {
        const std::optional<ActionDraft::NamedTag> app = path ? appDestination(*path) : std::nullopt;
        m_draft.reviewDestination = app ? app->tag : QString();
        if (app) {
            bool listed = false;
            for (const ActionDraft::NamedTag& entry : m_draft.reviewApps) listed = listed || entry.tag == app->tag;
            if (!listed) m_draft.reviewApps.append(*app);
        }
        break;
    }
    case Panel::folder:
    case Panel::appendFile: {
        // A cancelled dialog keeps a destination of the same kind, else goes back to the clipboard.
        const QLatin1String prefix = panel == Panel::folder ? QLatin1String("file:") : QLatin1String("file-append:");
        if (path)
            m_draft.reviewDestination = prefix + *path;
        else
            m_draft.reviewDestination = previous.startsWith(prefix) ? previous : QString();
        break;
    }
    }
    Q_EMIT changed();
}

std::optional<ActionDraft::NamedTag> ActionBuilderModel::appDestination(const QString& desktopFilePath) {
    const QFileInfo info(desktopFilePath);
    if (info.suffix() != QLatin1String("desktop")) return std::nullopt;
    // The desktop-file id: the path below an application folder with "/" as "-".
    QString id = info.completeBaseName();
    const QString canonical = info.canonicalFilePath();
    for (const QString& folder : DesktopEntry::applicationFolders()) {
        const QString root = QFileInfo(folder).canonicalFilePath();
        if (root.isEmpty() || !canonical.startsWith(root + QLatin1Char('/'))) continue;
        QString relative = canonical.mid(root.size() + 1);
        relative.chop(int(QStringLiteral(".desktop").size()));
        id = relative.replace(QLatin1Char('/'), QLatin1Char('-'));
        break;
    }
    const std::optional<DesktopEntry> entry = DesktopEntry::parse(desktopFilePath, id);
    if (!entry || entry->id.isEmpty()) return std::nullopt;
    return ActionDraft::NamedTag{entry->name.isEmpty() ? entry->id : entry->name, QStringLiteral("app:") + entry->id};
}

void ActionBuilderModel::prepareWebhookSheet(const QString& from) {
    const std::optional<Destination> parsed = Destination::parse(from);
    if (parsed && parsed->kind() == Destination::Kind::webhook && parsed->webhookPreset()) {
        m_draft.webhookURL = parsed->value();
        m_draft.webhookPreset = WebhookPresets::rawValue(*parsed->webhookPreset());
    } else {
        m_draft.webhookURL.clear();
        m_draft.webhookPreset = QStringLiteral("json");
    }
}

void ActionBuilderModel::saveWebhook() {
    if (!DestinationPicker::checkWebhook(m_draft.webhookURL).canSave) return;
    m_draft.reviewDestination = DestinationPicker::webhookDestination(m_draft.webhookURL, m_draft.webhookPreset);
    m_draft.showWebhookSheet = false;
    Q_EMIT changed();
}

void ActionBuilderModel::cancelWebhook() {
    m_draft.showWebhookSheet = false;
    Q_EMIT changed();
}
