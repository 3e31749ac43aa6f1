#include "Settings/ActionBuilderModel.h"

#include "Actions/ActionRegistry.h"
#include "Actions/BuiltInActionGuide.h"
#include "Actions/CustomAction.h"
#include "Actions/CustomActionBounds.h"
#include "Actions/CustomActionStore.h"
#include "Actions/SmartInstructions.h"
#include "Platform/DesktopEntry.h"
#include "Base/TextUtil.h"
#include "Settings/BuiltInActionsModel.h"
#include "Settings/DestinationPicker.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace {

QList<SettingsModel::NamedTag> named(const QList<Destination::PickerEntry>& entries) {
    QList<SettingsModel::NamedTag> list;
    for (const Destination::PickerEntry& entry : entries) list.append({entry.name, entry.tag});
    return list;
}

QString nameTrimmed(const QString& name) { return TextUtil::trimmedSpacesAndTabs(name); }
QString instructionsTrimmed(const QString& prompt) { return TextUtil::trimmedWhitespaceAndNewlines(prompt); }

std::optional<TextAction> builtIn(const std::optional<QString>& id) { return BuiltInActionsModel::builtIn(id); }

std::optional<QString> nonEmpty(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    return text;
}

}  // namespace

ActionBuilderModel::ActionBuilderModel(SettingsModel& settings, CustomActionStore& customActions, Workspace& workspace,
                                       AppleScriptRunner& appleScript, Pasteboard& pasteboard)
    : QObject(&settings),
      m_settings(settings),
      m_customActions(customActions),
      m_workspace(workspace),
      m_appleScript(appleScript),
      m_pasteboard(pasteboard),
      m_builder(settings.scripts(), CustomActionBuilder::askingEngines([&settings] { return settings.engines(); })) {
    // The lists the view loads each time it comes on screen are the ones the picker offers.
    if (!settings.installedBrowsers) settings.installedBrowsers = [this] { return browsersNow(); };
    if (!settings.runningApps) settings.runningApps = [this] { return appsNow(); };
}

QList<SettingsModel::NamedTag> ActionBuilderModel::browsersNow() const {
    return seams.installedBrowsers ? seams.installedBrowsers() : named(Destination::installedBrowsers());
}
QList<SettingsModel::NamedTag> ActionBuilderModel::appsNow() const {
    return seams.runningApps ? seams.runningApps() : named(Destination::runningApps(m_workspace));
}
QList<SettingsModel::NamedTag> ActionBuilderModel::noteAppsNow() const {
    return seams.installedNoteApps ? seams.installedNoteApps() : named(Destination::installedNoteApps(m_workspace));
}

quint64 ActionBuilderModel::takeOver() { return ++m_generation; }

// ---- the form

void ActionBuilderModel::newAction() {
    m_settings.newActionName.clear();
    m_settings.newActionPrompt.clear();
    m_settings.buildState = SettingsModel::BuildState::editing;
    m_focus = kNameField;
    Q_EMIT changed();
}

void ActionBuilderModel::setName(const QString& name) {
    if (name == m_settings.newActionName) return;
    m_settings.newActionName = name;
    m_settings.missingBuildFields.remove(kNameField);
    m_settings.nameCollisionMessage.reset();
    Q_EMIT changed();
}

void ActionBuilderModel::setInstructions(const QString& instructions) {
    if (instructions == m_settings.newActionPrompt) return;
    m_settings.newActionPrompt = instructions;
    m_settings.missingBuildFields.remove(kInstructionsField);
    Q_EMIT changed();
}

std::optional<QString> ActionBuilderModel::missingFieldsMessage() const {
    const bool name = m_settings.missingBuildFields.contains(kNameField);
    const bool instructions = m_settings.missingBuildFields.contains(kInstructionsField);
    if (name && instructions) return QStringLiteral("Type a name and instructions first.");
    if (name) return QStringLiteral("Type a name for the action first.");
    if (instructions) return QStringLiteral("Type instructions for the action first.");
    return std::nullopt;
}

std::optional<QString> ActionBuilderModel::formBanner() const {
    if (m_settings.reconstructingID)
        return QStringLiteral("Rebuilding “") + m_settings.newActionName +
               QStringLiteral("” — saving will replace the old version.");
    if (const auto source = builtIn(m_settings.forkSourceID)) {
        const QString& title = source->title;
        return QStringLiteral("Your own version of “") + title +
               QStringLiteral("”, starting from its exact prompt — edit it below to make it yours. “") + title +
               QStringLiteral("” itself doesn’t change, and everything already pointing at it keeps working.");
    }
    return std::nullopt;
}

QString ActionBuilderModel::workingText() const {
    return QStringLiteral("Analyzing “") + m_settings.newActionName + QStringLiteral("”…");
}

void ActionBuilderModel::validateAndStartBuild() {
    QSet<QString> missing;
    if (nameTrimmed(m_settings.newActionName).isEmpty()) missing.insert(kNameField);
    if (instructionsTrimmed(m_settings.newActionPrompt).isEmpty()) missing.insert(kInstructionsField);
    m_settings.missingBuildFields = missing;
    if (!missing.isEmpty()) {
        m_focus = missing.contains(kNameField) ? kNameField : kInstructionsField;
        Q_EMIT changed();
        return;
    }
    m_settings.nameCollisionMessage = BuiltInActionFork::nameProblem(m_settings.newActionName, ActionRegistry::builtInTitles());
    if (!m_settings.nameCollisionMessage)
        m_settings.nameCollisionMessage = CustomActionBounds::problem(nameTrimmed(m_settings.newActionName),
                                                                  instructionsTrimmed(m_settings.newActionPrompt), std::nullopt);
    if (m_settings.nameCollisionMessage) {
        m_focus = kNameField;
        Q_EMIT changed();
        return;
    }
    startBuild();
}

void ActionBuilderModel::refreshMenus() {
    m_settings.reviewBrowsers = browsersNow();
    m_settings.reviewApps = appsNow();
    m_settings.reviewNoteApps = noteAppsNow();
}

void ActionBuilderModel::startBuild() {
    const QString name = nameTrimmed(m_settings.newActionName);
    const QString instructions = instructionsTrimmed(m_settings.newActionPrompt);
    refreshMenus();
    // A new fork keeps the built-in's prompt: no build, no suggestion, no model call.
    if (!m_settings.reconstructingID && m_settings.forkSourceID) {
        enterReview(std::nullopt);
        return;
    }
    if (!m_settings.reconstructingID) {
        m_settings.reviewDestination = seams.suggested ? seams.suggested(instructions) : Destination::suggested(m_workspace, instructions);
        m_settings.reviewFormat.clear();
        if (m_settings.reviewDestination.startsWith(QLatin1String("file:")))
            m_settings.reviewFormat =
                seams.suggestedFormat ? seams.suggestedFormat(instructions) : Destination::suggestedFormat(instructions);
    }
    const bool askModel = !m_settings.reconstructingID && m_settings.reviewDestination.isEmpty();
    m_settings.buildState = SettingsModel::BuildState::working;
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
                                    : Destination::suggestedViaModel(m_workspace, instructions, m_settings.engines());
        const std::optional<Destination::ModelSuggestion> suggestion = co_await asking;
        if (self && generation == m_generation && suggestion && !suggestion->tag.isEmpty()) {
            m_settings.reviewDestination = suggestion->tag;
            m_settings.reviewFormat = suggestion->tag.startsWith(QLatin1String("file:")) ? suggestion->format : QString();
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
        if (!m_settings.reviewShortcuts.contains(name)) m_settings.reviewShortcuts.append(name);
        return;
    }
    QList<SettingsModel::NamedTag>* list = nullptr;
    if (tag.startsWith(QLatin1String("browser:")))
        list = &m_settings.reviewBrowsers;
    else if (tag.startsWith(QLatin1String("app:")))
        list = &m_settings.reviewApps;
    else if (tag.startsWith(QLatin1String("noteapp:")))
        list = &m_settings.reviewNoteApps;
    if (!list) return;
    for (const SettingsModel::NamedTag& entry : *list)
        if (entry.tag == tag) return;
    const std::optional<Destination> parsed = Destination::parse(tag);
    list->append({parsed ? parsed->displayName(m_workspace) : tag, tag});
}

// ---- the review

void ActionBuilderModel::enterReview(std::optional<QString> script) {
    const quint64 generation = takeOver();
    m_settings.buildState = SettingsModel::BuildState::review;
    m_settings.reviewScript = script;
    m_settings.builderMessage.reset();
    m_importCheck = script && m_settings.importedShare ? ImportCheck::pending : ImportCheck::none;
    fillPickerLists();
    // A suggested, rebuilt or imported destination gets its menu entry before the review shows.
    ensurePickerRepresents(m_settings.reviewDestination);
    Q_EMIT changed();
    if (script) runSamples(generation, *script, m_settings.importedShare);
}

QCoro::Task<> ActionBuilderModel::runSamples(quint64 generation, QString script, bool imported) {
    QPointer<ActionBuilderModel> self(this);
    QCoro::Task<QList<ScriptRunner::PreviewPair>> previewing = seams.preview ? seams.preview(script) : m_settings.scripts().preview(script);
    const QList<ScriptRunner::PreviewPair> pairs = co_await previewing;
    if (!self) co_return;
    const auto current = [&] { return generation == m_generation && m_settings.reviewScript == script; };
    if (current()) {
        QList<QPair<QString, QString>> shown;
        for (const ScriptRunner::PreviewPair& pair : pairs) shown.append({pair.input, pair.output});
        m_settings.scriptPreview = shown;
        Q_EMIT changed();
    }
    std::optional<QString> problem;
    if (imported && current()) {
        QCoro::Task<std::optional<QString>> checking = seams.validate ? seams.validate(script) : m_settings.scripts().validate(script);
        problem = co_await checking;
        if (!self) co_return;
    }
    if (!current()) {
        Q_EMIT changed();
        co_return;  // a verdict on a script the review no longer shows
    }
    m_settings.importScriptError = problem;
    if (imported) m_importCheck = problem ? ImportCheck::failed : ImportCheck::passed;
    Q_EMIT changed();
}

void ActionBuilderModel::regenerateAsScript() {
    const QString instructions = instructionsTrimmed(m_settings.newActionPrompt);
    m_settings.buildState = SettingsModel::BuildState::working;
    m_settings.scriptGenerationFailed = false;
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
    m_settings.scriptGenerationFailed = !script;
    enterReview(script);
}

void ActionBuilderModel::useAIInstead() {
    m_settings.reviewScript.reset();
    m_settings.buildState = SettingsModel::BuildState::review;
    // The script's check no longer matters: the action is installed as a prompt.
    m_importCheck = ImportCheck::none;
    takeOver();
    Q_EMIT changed();
}

bool ActionBuilderModel::isSmart(const std::optional<QString>& script) const {
    return !script && SmartInstructions::isSmart(instructionsTrimmed(m_settings.newActionPrompt));
}

bool ActionBuilderModel::canSave() const {
    if (!m_settings.reviewScript) return true;
    if (m_settings.importScriptError) return false;
    return m_importCheck == ImportCheck::none || m_importCheck == ImportCheck::passed;
}

bool ActionBuilderModel::saveReviewed(const std::optional<QString>& script) {
    if (script && (m_settings.importScriptError || m_importCheck == ImportCheck::pending || m_importCheck == ImportCheck::failed))
        return false;  // an imported script must pass its check before it can be installed

    CustomActionStore::Fields fields;
    fields.name = nameTrimmed(m_settings.newActionName);
    fields.prompt = instructionsTrimmed(m_settings.newActionPrompt);
    fields.script = script;
    const QString& destination = m_settings.reviewDestination;
    if (!destination.isEmpty() && !DestinationPicker::isChooseValue(destination)) fields.destination = destination;
    fields.envelope = !script && SmartInstructions::isSmart(fields.prompt);
    fields.imageSource = nonEmpty(m_settings.reviewImageSource);
    if (fields.destination && fields.destination->startsWith(QLatin1String("file:")))
        fields.fileFormat = nonEmpty(m_settings.reviewFormat);
    if (!script) fields.engine = nonEmpty(m_settings.reviewEngine);
    fields.usesContext = m_settings.reviewUsesContext && !script && !fields.envelope;
    if (!script && !fields.envelope && m_settings.reviewKeepsLengthGuard) fields.minOutputRatio = m_settings.reviewMinOutputRatio;
    fields.forkedFrom = m_settings.forkSourceID;
    // An imported action reaches the store only here, so its bounds are checked here too.
    if (const auto tooLong = CustomActionBounds::problem(fields.name, fields.prompt, fields.script)) {
        m_settings.builderMessage = *tooLong;
        Q_EMIT changed();
        return false;
    }

    CustomActionStore& store = m_customActions;
    std::optional<CustomAction> added;
    if (m_settings.reconstructingID)
        store.update(*m_settings.reconstructingID, fields);
    else if (m_unsavedAddedID)
        store.update(*m_unsavedAddedID, fields);  // retrying a save that could not be written
    else
        added = store.add(fields);
    if (!store.lastSaveFailure().isEmpty()) {
        if (added) m_unsavedAddedID = added->id;
        m_settings.builderMessage = QStringLiteral("Couldn’t save “") + fields.name + QStringLiteral("”: ") + store.lastSaveFailure();
        Q_EMIT changed();
        return false;
    }
    if (m_unsavedAddedID && !m_settings.reconstructingID) added = store.action(*m_unsavedAddedID);
    m_unsavedAddedID.reset();

    // A fork started from a dictation step that still runs the built-in asks whether to switch it.
    if (added && m_settings.forkStepIndex && m_settings.forkSourceID) {
        const int index = *m_settings.forkStepIndex;
        if (const auto source = builtIn(m_settings.forkSourceID); source && index >= 0 && index < m_settings.dictationSteps.size() &&
                                                                m_settings.dictationSteps[index].step ==
                                                                    DictationAutomation::Step::action(source->id)) {
            SettingsModel::StepRepoint repoint;
            repoint.id = QUuid::createUuid();
            repoint.stepIndex = index;
            repoint.builtInID = source->id;
            repoint.builtInTitle = source->title;
            repoint.forkID = added->actionID();
            repoint.forkName = fields.name;
            m_settings.pendingForkPrompt = SettingsModel::ForkPrompt{repoint};
        }
    }
    // Notes, TextEdit and Reminders would ask for a permission here; this desktop has none of
    // them, and no other destination needs one.
    resetBuild();
    return true;
}

void ActionBuilderModel::resetBuild() {
    takeOver();
    m_settings.newActionName.clear();
    m_settings.newActionPrompt.clear();
    m_settings.missingBuildFields.clear();
    m_settings.reviewDestination.clear();
    m_settings.reviewFormat.clear();
    m_settings.reviewEngine.clear();
    m_settings.reviewImageSource.clear();
    m_settings.reviewUsesContext = false;
    m_settings.reviewMinOutputRatio.reset();
    m_settings.reviewKeepsLengthGuard = true;
    m_settings.showWebhookSheet = false;
    m_settings.webhookURL.clear();
    m_settings.webhookPreset = QStringLiteral("json");
    m_settings.reconstructingID.reset();
    m_settings.forkSourceID.reset();
    m_settings.forkStepIndex.reset();
    m_settings.nameCollisionMessage.reset();
    m_settings.scriptGenerationFailed = false;
    m_settings.importedShare = false;
    m_settings.importRenamedFrom.reset();
    m_settings.importScriptError.reset();
    m_settings.importReviewPoints.clear();
    m_settings.builderMessage.reset();
    m_importCheck = ImportCheck::none;
    m_unsavedAddedID.reset();
    m_settings.reviewScript.reset();
    m_settings.buildState = SettingsModel::BuildState::collapsed;
    Q_EMIT changed();
}

// ---- destinations

void ActionBuilderModel::fillPickerLists() {
    if (m_settings.reviewBrowsers.isEmpty()) m_settings.reviewBrowsers = browsersNow();
    if (m_settings.reviewApps.isEmpty()) m_settings.reviewApps = appsNow();
    if (m_settings.reviewNoteApps.isEmpty()) m_settings.reviewNoteApps = noteAppsNow();
    runShortcutListing();
}

QCoro::Task<> ActionBuilderModel::runShortcutListing() {
    QPointer<ActionBuilderModel> self(this);
    QCoro::Task<QStringList> listing =
        m_settings.installedShortcuts ? m_settings.installedShortcuts() : Destination::installedShortcuts();
    const QStringList names = co_await listing;
    if (!self) co_return;
    m_settings.reviewShortcuts = names;
    // The current destination stays selectable after every refresh of the list.
    ensurePickerRepresents(m_settings.reviewDestination);
    Q_EMIT changed();
}

void ActionBuilderModel::chooseDestination(const QString& value) {
    const QString previous = m_settings.reviewDestination;
    m_settings.reviewDestination = value;
    if (value == DestinationPicker::kWebhookChoose) {
        prepareWebhookSheet(previous);
        m_settings.reviewDestination = previous.startsWith(QLatin1String("webhook:")) ? previous : QString();
        m_settings.showWebhookSheet = true;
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
        const std::optional<SettingsModel::NamedTag> app = path ? appDestination(*path) : std::nullopt;
        m_settings.reviewDestination = app ? app->tag : QString();
        if (app) {
            bool listed = false;
            for (const SettingsModel::NamedTag& entry : m_settings.reviewApps) listed = listed || entry.tag == app->tag;
            if (!listed) m_settings.reviewApps.append(*app);
        }
        break;
    }
    case Panel::folder:
    case Panel::appendFile: {
        // A cancelled dialog keeps a destination of the same kind, else goes back to the clipboard.
        const QLatin1String prefix = panel == Panel::folder ? QLatin1String("file:") : QLatin1String("file-append:");
        if (path)
            m_settings.reviewDestination = prefix + *path;
        else
            m_settings.reviewDestination = previous.startsWith(prefix) ? previous : QString();
        break;
    }
    }
    Q_EMIT changed();
}

std::optional<SettingsModel::NamedTag> ActionBuilderModel::appDestination(const QString& desktopFilePath) {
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
    return SettingsModel::NamedTag{entry->name.isEmpty() ? entry->id : entry->name, QStringLiteral("app:") + entry->id};
}

void ActionBuilderModel::prepareWebhookSheet(const QString& from) {
    const std::optional<Destination> parsed = Destination::parse(from);
    if (parsed && parsed->kind() == Destination::Kind::webhook && parsed->webhookPreset()) {
        m_settings.webhookURL = parsed->value();
        m_settings.webhookPreset = WebhookPresets::rawValue(*parsed->webhookPreset());
    } else {
        m_settings.webhookURL.clear();
        m_settings.webhookPreset = QStringLiteral("json");
    }
}

void ActionBuilderModel::saveWebhook() {
    if (!DestinationPicker::checkWebhook(m_settings.webhookURL).canSave) return;
    m_settings.reviewDestination = DestinationPicker::webhookDestination(m_settings.webhookURL, m_settings.webhookPreset);
    m_settings.showWebhookSheet = false;
    Q_EMIT changed();
}

void ActionBuilderModel::cancelWebhook() {
    m_settings.showWebhookSheet = false;
    Q_EMIT changed();
}
