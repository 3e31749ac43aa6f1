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

ActionBuilderModel& ActionBuilderModel::of(SettingsModel& view) {
    if (auto* existing = view.findChild<ActionBuilderModel*>(QString(), Qt::FindDirectChildrenOnly)) return *existing;
    return *new ActionBuilderModel(view);
}

ActionBuilderModel::ActionBuilderModel(SettingsModel& view)
    : QObject(&view), m_view(view), m_builder(view.scripts(), CustomActionBuilder::askingEngines([&view] { return view.engines(); })) {
    // The lists the view loads each time it comes on screen are the ones the picker offers.
    if (!view.installedBrowsers) view.installedBrowsers = [this] { return browsersNow(); };
    if (!view.runningApps) view.runningApps = [this] { return appsNow(); };
}

QList<SettingsModel::NamedTag> ActionBuilderModel::browsersNow() const {
    return seams.installedBrowsers ? seams.installedBrowsers() : named(Destination::installedBrowsers());
}
QList<SettingsModel::NamedTag> ActionBuilderModel::appsNow() const {
    return seams.runningApps ? seams.runningApps() : named(Destination::runningApps(m_view.workspace()));
}
QList<SettingsModel::NamedTag> ActionBuilderModel::noteAppsNow() const {
    return seams.installedNoteApps ? seams.installedNoteApps() : named(Destination::installedNoteApps(m_view.workspace()));
}

quint64 ActionBuilderModel::takeOver() { return ++m_generation; }

// ---- the form

void ActionBuilderModel::newAction() {
    m_view.newActionName.clear();
    m_view.newActionPrompt.clear();
    m_view.buildState = SettingsModel::BuildState::editing;
    m_focus = kNameField;
    Q_EMIT changed();
}

void ActionBuilderModel::setName(const QString& name) {
    if (name == m_view.newActionName) return;
    m_view.newActionName = name;
    m_view.missingBuildFields.remove(kNameField);
    m_view.nameCollisionMessage.reset();
    Q_EMIT changed();
}

void ActionBuilderModel::setInstructions(const QString& instructions) {
    if (instructions == m_view.newActionPrompt) return;
    m_view.newActionPrompt = instructions;
    m_view.missingBuildFields.remove(kInstructionsField);
    Q_EMIT changed();
}

std::optional<QString> ActionBuilderModel::missingFieldsMessage() const {
    const bool name = m_view.missingBuildFields.contains(kNameField);
    const bool instructions = m_view.missingBuildFields.contains(kInstructionsField);
    if (name && instructions) return QStringLiteral("Type a name and instructions first.");
    if (name) return QStringLiteral("Type a name for the action first.");
    if (instructions) return QStringLiteral("Type instructions for the action first.");
    return std::nullopt;
}

std::optional<QString> ActionBuilderModel::formBanner() const {
    if (m_view.reconstructingID)
        return QStringLiteral("Rebuilding “") + m_view.newActionName +
               QStringLiteral("” — saving will replace the old version.");
    if (const auto source = builtIn(m_view.forkSourceID)) {
        const QString& title = source->title;
        return QStringLiteral("Your own version of “") + title +
               QStringLiteral("”, starting from its exact prompt — edit it below to make it yours. “") + title +
               QStringLiteral("” itself doesn’t change, and everything already pointing at it keeps working.");
    }
    return std::nullopt;
}

QString ActionBuilderModel::workingText() const {
    return QStringLiteral("Analyzing “") + m_view.newActionName + QStringLiteral("”…");
}

void ActionBuilderModel::validateAndStartBuild() {
    QSet<QString> missing;
    if (nameTrimmed(m_view.newActionName).isEmpty()) missing.insert(kNameField);
    if (instructionsTrimmed(m_view.newActionPrompt).isEmpty()) missing.insert(kInstructionsField);
    m_view.missingBuildFields = missing;
    if (!missing.isEmpty()) {
        m_focus = missing.contains(kNameField) ? kNameField : kInstructionsField;
        Q_EMIT changed();
        return;
    }
    m_view.nameCollisionMessage = BuiltInActionFork::nameProblem(m_view.newActionName, ActionRegistry::builtInTitles());
    if (!m_view.nameCollisionMessage)
        m_view.nameCollisionMessage = CustomActionBounds::problem(nameTrimmed(m_view.newActionName),
                                                                  instructionsTrimmed(m_view.newActionPrompt), std::nullopt);
    if (m_view.nameCollisionMessage) {
        m_focus = kNameField;
        Q_EMIT changed();
        return;
    }
    startBuild();
}

void ActionBuilderModel::refreshMenus() {
    m_view.reviewBrowsers = browsersNow();
    m_view.reviewApps = appsNow();
    m_view.reviewNoteApps = noteAppsNow();
}

void ActionBuilderModel::startBuild() {
    const QString name = nameTrimmed(m_view.newActionName);
    const QString instructions = instructionsTrimmed(m_view.newActionPrompt);
    refreshMenus();
    // A new fork keeps the built-in's prompt: no build, no suggestion, no model call.
    if (!m_view.reconstructingID && m_view.forkSourceID) {
        enterReview(std::nullopt);
        return;
    }
    if (!m_view.reconstructingID) {
        m_view.reviewDestination = seams.suggested ? seams.suggested(instructions) : Destination::suggested(m_view.workspace(), instructions);
        m_view.reviewFormat.clear();
        if (m_view.reviewDestination.startsWith(QLatin1String("file:")))
            m_view.reviewFormat =
                seams.suggestedFormat ? seams.suggestedFormat(instructions) : Destination::suggestedFormat(instructions);
    }
    const bool askModel = !m_view.reconstructingID && m_view.reviewDestination.isEmpty();
    m_view.buildState = SettingsModel::BuildState::working;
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
                                    : Destination::suggestedViaModel(m_view.workspace(), instructions, m_view.engines());
        const std::optional<Destination::ModelSuggestion> suggestion = co_await asking;
        if (self && generation == m_generation && suggestion && !suggestion->tag.isEmpty()) {
            m_view.reviewDestination = suggestion->tag;
            m_view.reviewFormat = suggestion->tag.startsWith(QLatin1String("file:")) ? suggestion->format : QString();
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
        if (!m_view.reviewShortcuts.contains(name)) m_view.reviewShortcuts.append(name);
        return;
    }
    QList<SettingsModel::NamedTag>* list = nullptr;
    if (tag.startsWith(QLatin1String("browser:")))
        list = &m_view.reviewBrowsers;
    else if (tag.startsWith(QLatin1String("app:")))
        list = &m_view.reviewApps;
    else if (tag.startsWith(QLatin1String("noteapp:")))
        list = &m_view.reviewNoteApps;
    if (!list) return;
    for (const SettingsModel::NamedTag& entry : *list)
        if (entry.tag == tag) return;
    const std::optional<Destination> parsed = Destination::parse(tag);
    list->append({parsed ? parsed->displayName(m_view.workspace()) : tag, tag});
}

// ---- the review

void ActionBuilderModel::enterReview(std::optional<QString> script) {
    const quint64 generation = takeOver();
    m_view.buildState = SettingsModel::BuildState::review;
    m_view.reviewScript = script;
    m_view.builderMessage.reset();
    m_importCheck = script && m_view.importedShare ? ImportCheck::pending : ImportCheck::none;
    fillPickerLists();
    // A suggested, rebuilt or imported destination gets its menu entry before the review shows.
    ensurePickerRepresents(m_view.reviewDestination);
    Q_EMIT changed();
    if (script) runSamples(generation, *script, m_view.importedShare);
}

QCoro::Task<> ActionBuilderModel::runSamples(quint64 generation, QString script, bool imported) {
    QPointer<ActionBuilderModel> self(this);
    QCoro::Task<QList<ScriptRunner::PreviewPair>> previewing = seams.preview ? seams.preview(script) : m_view.scripts().preview(script);
    const QList<ScriptRunner::PreviewPair> pairs = co_await previewing;
    if (!self) co_return;
    const auto current = [&] { return generation == m_generation && m_view.reviewScript == script; };
    if (current()) {
        QList<QPair<QString, QString>> shown;
        for (const ScriptRunner::PreviewPair& pair : pairs) shown.append({pair.input, pair.output});
        m_view.scriptPreview = shown;
        Q_EMIT changed();
    }
    std::optional<QString> problem;
    if (imported && current()) {
        QCoro::Task<std::optional<QString>> checking = seams.validate ? seams.validate(script) : m_view.scripts().validate(script);
        problem = co_await checking;
        if (!self) co_return;
    }
    if (!current()) {
        Q_EMIT changed();
        co_return;  // a verdict on a script the review no longer shows
    }
    m_view.importScriptError = problem;
    if (imported) m_importCheck = problem ? ImportCheck::failed : ImportCheck::passed;
    Q_EMIT changed();
}

void ActionBuilderModel::regenerateAsScript() {
    const QString instructions = instructionsTrimmed(m_view.newActionPrompt);
    m_view.buildState = SettingsModel::BuildState::working;
    m_view.scriptGenerationFailed = false;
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
    m_view.scriptGenerationFailed = !script;
    enterReview(script);
}

void ActionBuilderModel::useAIInstead() {
    m_view.reviewScript.reset();
    m_view.buildState = SettingsModel::BuildState::review;
    // The script's check no longer matters: the action is installed as a prompt.
    m_importCheck = ImportCheck::none;
    takeOver();
    Q_EMIT changed();
}

bool ActionBuilderModel::isSmart(const std::optional<QString>& script) const {
    return !script && SmartInstructions::isSmart(instructionsTrimmed(m_view.newActionPrompt));
}

bool ActionBuilderModel::canSave() const {
    if (!m_view.reviewScript) return true;
    if (m_view.importScriptError) return false;
    return m_importCheck == ImportCheck::none || m_importCheck == ImportCheck::passed;
}

bool ActionBuilderModel::saveReviewed(const std::optional<QString>& script) {
    if (script && (m_view.importScriptError || m_importCheck == ImportCheck::pending || m_importCheck == ImportCheck::failed))
        return false;  // an imported script must pass its check before it can be installed

    CustomActionStore::Fields fields;
    fields.name = nameTrimmed(m_view.newActionName);
    fields.prompt = instructionsTrimmed(m_view.newActionPrompt);
    fields.script = script;
    const QString& destination = m_view.reviewDestination;
    if (!destination.isEmpty() && !DestinationPicker::isChooseValue(destination)) fields.destination = destination;
    fields.envelope = !script && SmartInstructions::isSmart(fields.prompt);
    fields.imageSource = nonEmpty(m_view.reviewImageSource);
    if (fields.destination && fields.destination->startsWith(QLatin1String("file:")))
        fields.fileFormat = nonEmpty(m_view.reviewFormat);
    if (!script) fields.engine = nonEmpty(m_view.reviewEngine);
    fields.usesContext = m_view.reviewUsesContext && !script && !fields.envelope;
    if (!script && !fields.envelope && m_view.reviewKeepsLengthGuard) fields.minOutputRatio = m_view.reviewMinOutputRatio;
    fields.forkedFrom = m_view.forkSourceID;
    // An imported action reaches the store only here, so its bounds are checked here too.
    if (const auto tooLong = CustomActionBounds::problem(fields.name, fields.prompt, fields.script)) {
        m_view.builderMessage = *tooLong;
        Q_EMIT changed();
        return false;
    }

    CustomActionStore& store = m_view.customActions();
    std::optional<CustomAction> added;
    if (m_view.reconstructingID)
        store.update(*m_view.reconstructingID, fields);
    else if (m_unsavedAddedID)
        store.update(*m_unsavedAddedID, fields);  // retrying a save that could not be written
    else
        added = store.add(fields);
    if (!store.lastSaveFailure().isEmpty()) {
        if (added) m_unsavedAddedID = added->id;
        m_view.builderMessage = QStringLiteral("Couldn’t save “") + fields.name + QStringLiteral("”: ") + store.lastSaveFailure();
        Q_EMIT changed();
        return false;
    }
    if (m_unsavedAddedID && !m_view.reconstructingID) added = store.action(*m_unsavedAddedID);
    m_unsavedAddedID.reset();

    // A fork started from a dictation step that still runs the built-in asks whether to switch it.
    if (added && m_view.forkStepIndex && m_view.forkSourceID) {
        const int index = *m_view.forkStepIndex;
        if (const auto source = builtIn(m_view.forkSourceID); source && index >= 0 && index < m_view.dictationSteps.size() &&
                                                                m_view.dictationSteps[index].step ==
                                                                    DictationAutomation::Step::action(source->id)) {
            SettingsModel::StepRepoint repoint;
            repoint.id = QUuid::createUuid();
            repoint.stepIndex = index;
            repoint.builtInID = source->id;
            repoint.builtInTitle = source->title;
            repoint.forkID = added->actionID();
            repoint.forkName = fields.name;
            m_view.pendingForkPrompt = SettingsModel::ForkPrompt{repoint};
        }
    }
    // Notes, TextEdit and Reminders would ask for a permission here; this desktop has none of
    // them, and no other destination needs one.
    resetBuild();
    return true;
}

void ActionBuilderModel::resetBuild() {
    takeOver();
    m_view.newActionName.clear();
    m_view.newActionPrompt.clear();
    m_view.missingBuildFields.clear();
    m_view.reviewDestination.clear();
    m_view.reviewFormat.clear();
    m_view.reviewEngine.clear();
    m_view.reviewImageSource.clear();
    m_view.reviewUsesContext = false;
    m_view.reviewMinOutputRatio.reset();
    m_view.reviewKeepsLengthGuard = true;
    m_view.showWebhookSheet = false;
    m_view.webhookURL.clear();
    m_view.webhookPreset = QStringLiteral("json");
    m_view.reconstructingID.reset();
    m_view.forkSourceID.reset();
    m_view.forkStepIndex.reset();
    m_view.nameCollisionMessage.reset();
    m_view.scriptGenerationFailed = false;
    m_view.importedShare = false;
    m_view.importRenamedFrom.reset();
    m_view.importScriptError.reset();
    m_view.importReviewPoints.clear();
    m_view.builderMessage.reset();
    m_importCheck = ImportCheck::none;
    m_unsavedAddedID.reset();
    m_view.reviewScript.reset();
    m_view.buildState = SettingsModel::BuildState::collapsed;
    Q_EMIT changed();
}

// ---- destinations

void ActionBuilderModel::fillPickerLists() {
    if (m_view.reviewBrowsers.isEmpty()) m_view.reviewBrowsers = browsersNow();
    if (m_view.reviewApps.isEmpty()) m_view.reviewApps = appsNow();
    if (m_view.reviewNoteApps.isEmpty()) m_view.reviewNoteApps = noteAppsNow();
    runShortcutListing();
}

QCoro::Task<> ActionBuilderModel::runShortcutListing() {
    QPointer<ActionBuilderModel> self(this);
    QCoro::Task<QStringList> listing =
        m_view.installedShortcuts ? m_view.installedShortcuts() : Destination::installedShortcuts();
    const QStringList names = co_await listing;
    if (!self) co_return;
    m_view.reviewShortcuts = names;
    // The current destination stays selectable after every refresh of the list.
    ensurePickerRepresents(m_view.reviewDestination);
    Q_EMIT changed();
}

void ActionBuilderModel::chooseDestination(const QString& value) {
    const QString previous = m_view.reviewDestination;
    m_view.reviewDestination = value;
    if (value == DestinationPicker::kWebhookChoose) {
        prepareWebhookSheet(previous);
        m_view.reviewDestination = previous.startsWith(QLatin1String("webhook:")) ? previous : QString();
        m_view.showWebhookSheet = true;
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
        m_view.reviewDestination = app ? app->tag : QString();
        if (app) {
            bool listed = false;
            for (const SettingsModel::NamedTag& entry : m_view.reviewApps) listed = listed || entry.tag == app->tag;
            if (!listed) m_view.reviewApps.append(*app);
        }
        break;
    }
    case Panel::folder:
    case Panel::appendFile: {
        // A cancelled dialog keeps a destination of the same kind, else goes back to the clipboard.
        const QLatin1String prefix = panel == Panel::folder ? QLatin1String("file:") : QLatin1String("file-append:");
        if (path)
            m_view.reviewDestination = prefix + *path;
        else
            m_view.reviewDestination = previous.startsWith(prefix) ? previous : QString();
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
        m_view.webhookURL = parsed->value();
        m_view.webhookPreset = WebhookPresets::rawValue(*parsed->webhookPreset());
    } else {
        m_view.webhookURL.clear();
        m_view.webhookPreset = QStringLiteral("json");
    }
}

void ActionBuilderModel::saveWebhook() {
    if (!DestinationPicker::checkWebhook(m_view.webhookURL).canSave) return;
    m_view.reviewDestination = DestinationPicker::webhookDestination(m_view.webhookURL, m_view.webhookPreset);
    m_view.showWebhookSheet = false;
    Q_EMIT changed();
}

void ActionBuilderModel::cancelWebhook() {
    m_view.showWebhookSheet = false;
    Q_EMIT changed();
}
