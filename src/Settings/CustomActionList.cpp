#include "Settings/CustomActionList.h"

#include "Actions/ActionFileReader.h"
#include "Actions/ActionRegistry.h"
#include "Actions/ActionShare.h"
#include "Actions/ActionUsage.h"
#include "Actions/BuiltInActionGuide.h"
#include "Actions/CustomActionBounds.h"
#include "Actions/CustomActionStore.h"
#include "Actions/Destination.h"
#include "Actions/ImageSource.h"
#include "Actions/JSFormatter.h"
#include "Base/TextUtil.h"
#include "Base/ProductInfo.h"
#include "Clipboard/ClipboardWriter.h"
#include "Platform/Workspace.h"
#include "Providers/EngineChain.h"
#include "Settings/ActionBuilderModel.h"
#include "Settings/ActionReview.h"
#include "Settings/DestinationPicker.h"

#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

#include <stdexcept>

namespace {

constexpr qsizetype kMinimumForCaption = 2;
constexpr qsizetype kMinimumForToggle = 6;

std::optional<TextAction> builtInAction(const std::optional<QString>& id) {
    if (!id) return std::nullopt;
    for (const TextAction& action : ActionRegistry::defaults())
        if (action.id == *id) return action;
    return std::nullopt;
}

// The built-in's ratio when the action has none of its own but forks one.
std::optional<double> ratioOrForkedRatio(const std::optional<double>& own, const std::optional<QString>& forkedFrom) {
    if (own) return own;
    if (const auto source = builtInAction(forkedFrom)) return source->minOutputRatio;
    return std::nullopt;
}

QString countText(qint64 count) { return QString::asprintf("%lld", static_cast<long long>(count)); }

// A shared webhook address that would not pass the webhook sheet's check: why, else nothing.
std::optional<QString> unusableWebhook(const QString& destination) {
    if (!destination.startsWith(QLatin1String("webhook:"))) return std::nullopt;
    const std::optional<Destination> parsed = Destination::parse(destination);
    if (!parsed) return QStringLiteral("it has no address");
    const DestinationPicker::WebhookCheck check = DestinationPicker::checkWebhook(parsed->value());
    if (check.canSave) return std::nullopt;
    return check.warning.value_or(QStringLiteral("URL must start with https://"));
}

}  // namespace

CustomActionList& CustomActionList::of(SettingsModel& view) {
    if (auto* existing = view.findChild<CustomActionList*>(QString(), Qt::FindDirectChildrenOnly)) return *existing;
    return *new CustomActionList(view);
}

CustomActionList::CustomActionList(SettingsModel& view) : QObject(&view), m_view(view) {
    if (!view.beginImportReview) view.beginImportReview = [this](const SharedAction& shared) { beginImportReview(shared); };
}

// ---- what the list shows

CustomActionList::Row CustomActionList::row(const CustomAction& action) const {
    Row row;
    row.id = action.id;
    row.isScript = action.script.has_value();
    row.icon = row.isScript ? QStringLiteral("function") : QStringLiteral("sparkles");
    // A name from an older file may be megabytes long: the row shows what a name may hold now.
    row.name = TextUtil::elidedCharacters(action.name, CustomActionBounds::kMaxNameCharacters);
    row.prompt = action.prompt;

    if (row.isScript) row.chips.append({QStringLiteral("SCRIPT"), {}, std::nullopt});
    if (const auto source = builtInAction(action.forkedFrom))
        row.chips.append({QStringLiteral("FROM ") + source->title.toUpper(), {},
                          QStringLiteral("Your own version of the built-in “") + source->title + QStringLiteral("” — ") +
                              source->title + QStringLiteral(" itself is unchanged")});
    if (action.minOutputRatio)
        row.chips.append({QStringLiteral("LENGTH CHECK"), {},
                          QStringLiteral("A result shorter than ") + ActionReview::percentText(*action.minOutputRatio) +
                              QStringLiteral(" of your text is rejected — that is how a dropped sentence gets caught")});
    if (action.wantsContext())
        row.chips.append({QStringLiteral("CONTEXT"), QStringLiteral("rectangle.3.group"),
                          QStringLiteral("This action also sees the app you're working in, your last few clips, and the "
                                         "last thing Quillory pasted — all on this computer")});
    if (const auto source = action.imageSource ? imageSourceFromRawValue(*action.imageSource) : std::nullopt) {
        const char* label = *source == ImageSource::ocr ? "Text" : *source == ImageSource::colors ? "Colors" : "Stats";
        const char* what = *source == ImageSource::ocr      ? "extracted text"
                           : *source == ImageSource::colors ? "dominant colors"
                                                            : "stats (size, brightness, hue)";
        row.chips.append({QString::fromLatin1(label), QStringLiteral("camera.viewfinder"),
                          QStringLiteral("Runs on screenshots — the image's ") + QString::fromLatin1(what) +
                              QStringLiteral(" feed this action")});
    }
    const std::optional<Destination> destination = Destination::parse(action.destination);
    row.chips.append({QStringLiteral("→ ") + (destination ? destination->displayName(m_view.workspace()) : QStringLiteral("Clipboard")), {},
                      QStringLiteral("Where this action's result goes — click to change")});

    if (const qint64 count = ActionUsage::count(action.actionID(), m_view.defaults()); count >= 1) {
        row.usage = QStringLiteral("Used ") + countText(count) + QStringLiteral("×");
        row.usageHelp = QStringLiteral("This action has run ") + countText(count) + QStringLiteral(" time") +
                        (count == 1 ? QString() : QStringLiteral("s"));
    }
    row.scriptExpanded = row.isScript && m_view.expandedScriptID == action.id;
    if (row.scriptExpanded) row.shownScript = JSFormatter::prettyPrint(*action.script);
    row.hasReset = action.forkedFrom.has_value();
    row.isDropTarget = m_view.dropTargetID == action.id;
    if (const auto note = m_notes.constFind(action.id); note != m_notes.constEnd()) row.note = *note;
    return row;
}

QList<CustomActionList::Row> CustomActionList::rows() const {
    QList<Row> list;
    for (const CustomAction& action : m_view.visibleActions()) list.append(row(action));
    return list;
}

std::optional<QString> CustomActionList::caption() const {
    if (m_view.customActions().actions().size() < kMinimumForCaption) return std::nullopt;
    return QStringLiteral("Drag a row to reorder it — or right-click to move it up, down, or to the top. This is the "
                          "order they appear in the popup.");
}

std::optional<CustomActionList::ToggleButton> CustomActionList::showAllButton() const {
    const qsizetype total = m_view.customActions().actions().size();
    if (total < kMinimumForToggle) return std::nullopt;
    if (m_view.showAllActions) return ToggleButton{QStringLiteral("Show Fewer"), QStringLiteral("chevron.up")};
    return ToggleButton{QStringLiteral("Show All ") + countText(total) + QStringLiteral(" Actions…"),
                        QStringLiteral("chevron.down")};
}

void CustomActionList::toggleShowAll() {
    m_view.showAllActions = !m_view.showAllActions;
    Q_EMIT changed();
}

// ---- ordering

CustomActionList::MoveMenu CustomActionList::moveMenu(const QUuid& id) const {
    const QList<CustomAction>& actions = m_view.customActions().actions();
    qsizetype index = -1;
    for (qsizetype i = 0; i < actions.size(); ++i)
        if (actions[i].id == id) {
            index = i;
            break;
        }
    MoveMenu menu;
    if (index < 0) return menu;
    menu.toTop = menu.up = index > 0;
    menu.down = menu.toBottom = index < actions.size() - 1;
    return menu;
}

void CustomActionList::move(const QUuid& id, Move move) {
    CustomActionStore& store = m_view.customActions();
    switch (move) {
    case Move::toTop: store.moveToTop(id); break;
    case Move::up: store.moveUp(id); break;
    case Move::down: store.moveDown(id); break;
    case Move::toBottom: store.moveToBottom(id); break;
    }
}

QString CustomActionList::dragText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

void CustomActionList::dragEntered(const QUuid& row) {
    if (m_view.dropTargetID == row) return;
    m_view.dropTargetID = row;
    Q_EMIT changed();
}

void CustomActionList::dragLeft(const QUuid& row) {
    if (m_view.dropTargetID != row) return;
    m_view.dropTargetID.reset();
    Q_EMIT changed();
}

bool CustomActionList::drop(const QString& text, const QUuid& target) {
    m_view.dropTargetID.reset();
    Q_EMIT changed();
    const QUuid dropped = QUuid::fromString(text.trimmed());
    if (dropped.isNull()) return false;
    m_view.customActions().moveAction(dropped, target);
    return true;
}

// ---- row buttons

void CustomActionList::toggleScript(const QUuid& id) {
    if (m_view.expandedScriptID == id)
        m_view.expandedScriptID.reset();
    else
        m_view.expandedScriptID = id;
    Q_EMIT changed();
}

bool CustomActionList::copyScript(const QUuid& id) {
    const std::optional<CustomAction> action = m_view.customActions().action(id);
    if (!action || !action->script) return false;
    return ClipboardWriter::write(*action->script, std::nullopt, seams.pasteboard ? *seams.pasteboard : m_view.pasteboard());
}

void CustomActionList::pickDestination(const QUuid& id, const std::optional<QString>& destination) {
    // Notes, TextEdit and Reminders would ask for a permission here; none of them can be
    // reached on this desktop, and no other destination needs one.
    m_view.customActions().setDestination(id, destination);
}

void CustomActionList::requestReset(const QUuid& id) {
    const std::optional<CustomAction> action = m_view.customActions().action(id);
    if (!action) return;
    m_view.pendingForkPrompt = SettingsModel::ForkPrompt{*action};
    Q_EMIT changed();
    Q_EMIT m_view.stateChanged();
}

void CustomActionList::rebuild(const QUuid& id) {
    const std::optional<CustomAction> action = m_view.customActions().action(id);
    if (!action) return;
    ActionBuilderModel& builder = ActionBuilderModel::of(m_view);
    // Nothing of an earlier form or review (an import's banner, a fork's step) carries over.
    builder.resetBuild();
    m_view.newActionName = action->name;
    m_view.newActionPrompt = action->prompt;
    m_view.reviewDestination = action->destination.value_or(QString());
    m_view.reviewFormat = action->fileFormat.value_or(QString());
    m_view.reviewEngine = action->engine.value_or(QString());
    m_view.reviewImageSource = action->imageSource.value_or(QString());
    m_view.reviewUsesContext = action->wantsContext();
    m_view.reviewMinOutputRatio = ratioOrForkedRatio(action->minOutputRatio, action->forkedFrom);
    m_view.reviewKeepsLengthGuard = action->minOutputRatio.has_value();
    m_view.forkSourceID = action->forkedFrom;
    m_view.reconstructingID = action->id;
    m_view.buildState = SettingsModel::BuildState::editing;
    builder.setFocusedField(ActionBuilderModel::kNameField);
    Q_EMIT builder.changed();
}

void CustomActionList::requestDelete(const QUuid& id) {
    m_view.pendingDeleteAction = m_view.customActions().action(id);
    Q_EMIT changed();
}

std::optional<QString> CustomActionList::deleteTitle() const {
    if (!m_view.pendingDeleteAction) return std::nullopt;
    return QStringLiteral("Delete “") + m_view.pendingDeleteAction->name + QStringLiteral("”?");
}

std::optional<QString> CustomActionList::deleteMessage() const {
    if (!m_view.pendingDeleteAction) return std::nullopt;
    return QStringLiteral("This permanently removes “") + m_view.pendingDeleteAction->name +
           QStringLiteral("”. This can’t be undone.");
}

void CustomActionList::confirmDelete() {
    if (!m_view.pendingDeleteAction) return;
    const QUuid id = m_view.pendingDeleteAction->id;
    if (m_view.expandedScriptID == id) m_view.expandedScriptID.reset();
    m_notes.remove(id);
    m_view.customActions().remove(id);
    m_view.pendingDeleteAction.reset();
    Q_EMIT changed();
}

void CustomActionList::cancelDelete() {
    if (!m_view.pendingDeleteAction) return;
    m_view.pendingDeleteAction.reset();
    Q_EMIT changed();
}

// ---- the collapsed row

void CustomActionList::openGallery() {
    const QString url = SettingsModel::galleryURL();
    const QString failure = seams.openURL ? seams.openURL(url) : m_view.workspace().open(QUrl(url));
    m_galleryFailure = failure.isEmpty() ? std::nullopt : std::optional<QString>(failure);
    Q_EMIT changed();
}

// ---- sharing and import

void CustomActionList::noteShare(const QUuid& id, bool leftOutWebhook) {
    if (leftOutWebhook)
        m_notes.insert(id, kWebhookLeftOut);
    else
        m_notes.remove(id);
    Q_EMIT changed();
}

bool CustomActionList::copyShareLink(const QUuid& id) {
    const std::optional<CustomAction> action = m_view.customActions().action(id);
    if (!action) return false;
    const ActionShare::Prepared prepared = ActionShare::forSharing(*action);
    const std::optional<QString> link = ActionShare::shareLink(prepared.action, ProductInfo::kWebsite);
    if (!link) return false;
    const bool written =
        ClipboardWriter::write(*link, std::nullopt, seams.pasteboard ? *seams.pasteboard : m_view.pasteboard());
    noteShare(id, prepared.leftOutWebhook);
    return written;
}

QString CustomActionList::suggestedFileName(const QUuid& id) const {
    const std::optional<CustomAction> action = m_view.customActions().action(id);
    return (action ? action->name : QString()) + QLatin1Char('.') + kFileExtension;
}

std::optional<CustomActionList::Alert> CustomActionList::saveToFile(const QUuid& id, const QString& path) {
    const std::optional<CustomAction> action = m_view.customActions().action(id);
    if (!action) return std::nullopt;
    const ActionShare::Prepared prepared = ActionShare::forSharing(*action);
    const auto failed = [](const QString& why) {
        return Alert{QStringLiteral("Couldn’t save the action file"), why};
    };
    QByteArray body;
    try {
        body = ActionShare::fileData(prepared.action);
    } catch (const std::runtime_error& error) {
        return failed(QString::fromUtf8(error.what()));
    }
    // Written aside and renamed over the target, so a failed save leaves an existing file whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return failed(file.errorString());
    // Flushed here: commit() alone would not notice a write the disk cut short.
    if (file.write(body) != body.size() || !file.flush()) {
        const QString why = file.errorString();
        file.cancelWriting();
        return failed(why);
    }
    if (!file.commit()) return failed(file.errorString());
    noteShare(id, prepared.leftOutWebhook);
    return std::nullopt;
}

std::optional<CustomActionList::Alert> CustomActionList::importFile(const QString& path) {
    if (const std::optional<SharedAction> shared = ActionFileReader::read(path)) {
        beginImportReview(*shared);
        return std::nullopt;
    }
    return Alert{QStringLiteral("Not a Quillory action file"),
                 QStringLiteral("“") + QFileInfo(path).fileName() +
                     QStringLiteral("” doesn’t contain a shareable Quillory action.")};
}

QSet<QString> CustomActionList::installedEngineIDs() const {
    QSet<QString> ids = {QStringLiteral("mlx")};
    if (seams.ollamaInstalled ? seams.ollamaInstalled() : EngineChain::ollamaIsInstalled(m_view.defaults())) ids.insert(QStringLiteral("ollama"));
    return ids;
}

void CustomActionList::beginImportReview(const SharedAction& shared) {
    ActionBuilderModel& builder = ActionBuilderModel::of(m_view);
    // The review replaces whatever the builder showed; nothing of it carries over.
    builder.resetBuild();
    QStringList existing;
    for (const CustomAction& action : m_view.customActions().actions()) existing.append(action.name);
    m_view.newActionName = BuiltInActionFork::disambiguated(shared.name, ActionRegistry::builtInTitles(), existing);
    m_view.importRenamedFrom =
        m_view.newActionName != shared.name ? std::optional<QString>(shared.name) : std::nullopt;
    m_view.newActionPrompt = shared.prompt;
    m_view.reconstructingID.reset();
    m_view.forkSourceID = shared.forkedFrom;
    m_view.forkStepIndex.reset();
    m_view.reviewMinOutputRatio = ratioOrForkedRatio(shared.minOutputRatio, shared.forkedFrom);
    m_view.reviewKeepsLengthGuard = shared.minOutputRatio.has_value();
    m_view.importedShare = true;
    m_view.scriptGenerationFailed = false;
    m_view.importScriptError.reset();
    m_view.missingBuildFields.clear();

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
    m_view.importReviewPoints = ActionShare::reviewPoints(taken).lines();
    if (refusedWebhook) m_view.importReviewPoints.append(*refusedWebhook);

    m_view.reviewDestination = taken.destination.value_or(QString());
    m_view.reviewFormat = shared.fileFormat.value_or(QString());
    m_view.reviewEngine =
        shared.engine && installedEngineIDs().contains(*shared.engine) ? *shared.engine : QString();
    m_view.reviewImageSource =
        shared.imageSource && imageSourceFromRawValue(*shared.imageSource) ? *shared.imageSource : QString();
    // The review's toggle starts where the sender left it; the user sees it before saving.
    m_view.reviewUsesContext = shared.usesContext.value_or(false);
    builder.refreshMenus();
    if (!m_view.reviewDestination.isEmpty()) builder.ensurePickerRepresents(m_view.reviewDestination);
    builder.enterReview(shared.script);
}
