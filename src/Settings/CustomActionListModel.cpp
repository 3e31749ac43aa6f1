#include "Settings/CustomActionListModel.h"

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
#include "Base/Required.h"
#include "Base/TextUtil.h"
#include "Base/ProductInfo.h"
#include "Clipboard/ClipboardWriter.h"
#include "Platform/Workspace.h"
#include "Settings/ActionBuilderModel.h"
#include "Settings/ActionReview.h"
#include "Settings/DestinationPicker.h"

#include <QPointer>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

#include <stdexcept>

namespace {

constexpr int kVisibleActions = 5;
constexpr qsizetype kMinimumForCaption = 2;
constexpr qsizetype kMinimumForToggle = 6;

std::optional<TextAction> builtInAction(const std::optional<QString>& id) {
    if (!id) return std::nullopt;
    for (const TextAction& action : ActionRegistry::defaults())
        if (action.id == *id) return action;
    return std::nullopt;
}

QString countText(qint64 count) { return QString::asprintf("%lld", static_cast<long long>(count)); }

}  // namespace

CustomActionListModel::CustomActionListModel(ActionBuilderModel& builder, CustomActionStore& customActions,
                                             UserDefaults& defaults, Pasteboard& pasteboard, Workspace& workspace,
                                             std::function<bool()> ollamaInstalled, QObject* parent)
    : QObject(parent),
      m_builder(builder),
      m_customActions(customActions),
      m_defaults(defaults),
      m_pasteboard(pasteboard),
      m_workspace(workspace),
      m_ollamaInstalled(required(std::move(ollamaInstalled), "Ollama check")) {}

// ---- what the list shows

QList<CustomAction> CustomActionListModel::visibleActions() const {
    const QList<CustomAction>& actions = m_customActions.actions();
    if (m_showAllActions || actions.size() <= kVisibleActions) return actions;
    return actions.mid(0, kVisibleActions);
}

CustomActionListModel::Row CustomActionListModel::row(const CustomAction& action) const {
    Row row;
    row.id = action.id;
    row.isScript = action.script.has_value();
    row.icon = row.isScript ? QStringLiteral("function") : QStringLiteral("sparkles");
    // A name from an older file may be megabytes long: the row shows what a name may hold now.
    row.name = CustomActionBounds::shownName(action.name);
    row.prompt = TextUtil::elidedCharacters(action.prompt, CustomActionBounds::kMaxTextCharacters);
    // The caption is cut to its width; measuring it shapes all of it, so it starts short.
    row.promptLine = TextUtil::elidedCharacters(action.prompt, kPromptLineCharacters).replace(QLatin1Char('\n'), QLatin1Char(' '));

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
    row.chips.append({QStringLiteral("→ ") + (destination ? destination->displayName(m_workspace) : QStringLiteral("Clipboard")), {},
                      QStringLiteral("Where this action's result goes — click to change")});

    if (const qint64 count = ActionUsage::count(action.actionID(), m_defaults); count >= 1) {
        row.usage = QStringLiteral("Used ") + countText(count) + QStringLiteral("×");
        row.usageHelp = QStringLiteral("This action has run ") + countText(count) + QStringLiteral(" time") +
                        (count == 1 ? QString() : QStringLiteral("s"));
    }
    row.scriptExpanded = row.isScript && m_expandedScriptID == action.id;
    if (row.scriptExpanded) row.shownScript = JSFormatter::prettyPrint(*action.script);
    row.hasReset = action.forkedFrom.has_value();
    row.isDropTarget = m_dropTargetID == action.id;
    if (const auto note = m_notes.constFind(action.id); note != m_notes.constEnd()) row.note = *note;
    return row;
}

QList<CustomActionListModel::Row> CustomActionListModel::rows() const {
    QList<Row> list;
    for (const CustomAction& action : visibleActions()) list.append(row(action));
    return list;
}

std::optional<QString> CustomActionListModel::caption() const {
    if (m_customActions.actions().size() < kMinimumForCaption) return std::nullopt;
    return QStringLiteral("Drag a row to reorder it — or right-click to move it up, down, or to the top. This is the "
                          "order they appear in the popup.");
}

std::optional<CustomActionListModel::ToggleButton> CustomActionListModel::showAllButton() const {
    const qsizetype total = m_customActions.actions().size();
    if (total < kMinimumForToggle) return std::nullopt;
    if (m_showAllActions) return ToggleButton{QStringLiteral("Show Fewer"), QStringLiteral("chevron.up")};
    return ToggleButton{QStringLiteral("Show All ") + countText(total) + QStringLiteral(" Actions…"),
                        QStringLiteral("chevron.down")};
}

void CustomActionListModel::toggleShowAll() {
    m_showAllActions = !m_showAllActions;
    Q_EMIT changed();
}

// ---- ordering

CustomActionListModel::MoveMenu CustomActionListModel::moveMenu(const QUuid& id) const {
    const QList<CustomAction>& actions = m_customActions.actions();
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

void CustomActionListModel::move(const QUuid& id, Move move) {
    CustomActionStore& store = m_customActions;
    switch (move) {
    case Move::toTop: store.moveToTop(id); break;
    case Move::up: store.moveUp(id); break;
    case Move::down: store.moveDown(id); break;
    case Move::toBottom: store.moveToBottom(id); break;
    }
}

QString CustomActionListModel::dragText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

void CustomActionListModel::dragEntered(const QUuid& row) {
    if (m_dropTargetID == row) return;
    m_dropTargetID = row;
    Q_EMIT changed();
}

void CustomActionListModel::dragLeft(const QUuid& row) {
    if (m_dropTargetID != row) return;
    m_dropTargetID.reset();
    Q_EMIT changed();
}

bool CustomActionListModel::drop(const QString& text, const QUuid& target) {
    m_dropTargetID.reset();
    Q_EMIT changed();
    const QUuid dropped = QUuid::fromString(text.trimmed());
    if (dropped.isNull()) return false;
    m_customActions.moveAction(dropped, target);
    return true;
}

// ---- row buttons

void CustomActionListModel::toggleScript(const QUuid& id) {
    if (m_expandedScriptID == id)
        m_expandedScriptID.reset();
    else
        m_expandedScriptID = id;
    Q_EMIT changed();
}

bool CustomActionListModel::copyScript(const QUuid& id) {
    const std::optional<CustomAction> action = m_customActions.action(id);
    if (!action || !action->script) return false;
    return ClipboardWriter::write(*action->script, std::nullopt, seams.pasteboard ? *seams.pasteboard : m_pasteboard);
}

void CustomActionListModel::pickDestination(const QUuid& id, const std::optional<QString>& destination) {
    // Notes, TextEdit and Reminders would ask for a permission here; none of them can be
    // reached on this desktop, and no other destination needs one.
    m_customActions.setDestination(id, destination);
}

void CustomActionListModel::requestReset(const QUuid& id) {
    const std::optional<CustomAction> action = m_customActions.action(id);
    if (!action) return;
    m_builder.draft().pendingForkPrompt = ActionDraft::ForkPrompt{*action};
    Q_EMIT changed();
    Q_EMIT questionRaised();
}

void CustomActionListModel::rebuild(const QUuid& id) {
    if (const std::optional<CustomAction> action = m_customActions.action(id)) m_builder.beginEdit(*action);
}

void CustomActionListModel::requestDelete(const QUuid& id) {
    m_pendingDeleteAction = m_customActions.action(id);
    Q_EMIT changed();
}

std::optional<QString> CustomActionListModel::deleteTitle() const {
    if (!m_pendingDeleteAction) return std::nullopt;
    return QStringLiteral("Delete “") + CustomActionBounds::shownName(m_pendingDeleteAction->name) + QStringLiteral("”?");
}

std::optional<QString> CustomActionListModel::deleteMessage() const {
    if (!m_pendingDeleteAction) return std::nullopt;
    return QStringLiteral("This permanently removes “") + m_pendingDeleteAction->name +
           QStringLiteral("”. This can’t be undone.");
}

void CustomActionListModel::confirmDelete() {
    if (!m_pendingDeleteAction) return;
    const QUuid id = m_pendingDeleteAction->id;
    if (m_expandedScriptID == id) m_expandedScriptID.reset();
    m_notes.remove(id);
    m_customActions.remove(id);
    m_pendingDeleteAction.reset();
    Q_EMIT changed();
}

void CustomActionListModel::cancelDelete() {
    if (!m_pendingDeleteAction) return;
    m_pendingDeleteAction.reset();
    Q_EMIT changed();
}

// ---- the collapsed row

QCoro::Task<> CustomActionListModel::openGallery() {
    const QString url = ProductInfo::kGalleryURL;
    QPointer<CustomActionListModel> self(this);
    QString failure;
    if (seams.openURL) {
        failure = seams.openURL(url);
    } else {
        QCoro::Task<QString> opening = m_workspace.openAndConfirm(QUrl(url));
        failure = co_await opening;
        if (!self) co_return;
    }
    // The address itself, so the user can take it to a browser of their own.
    m_galleryFailure = failure.isEmpty() ? std::nullopt
                                         : std::optional<QString>(QStringLiteral("No web browser is set up to open "
                                                                                 "links: the gallery is at ") + url);
    Q_EMIT changed();
}

// ---- sharing and import

void CustomActionListModel::noteShare(const QUuid& id, bool leftOutWebhook) {
    if (leftOutWebhook)
        m_notes.insert(id, kWebhookLeftOut);
    else
        m_notes.remove(id);
    Q_EMIT changed();
}

bool CustomActionListModel::copyShareLink(const QUuid& id) {
    const std::optional<CustomAction> action = m_customActions.action(id);
    if (!action) return false;
    const ActionShare::Prepared prepared = ActionShare::forSharing(*action);
    const std::optional<QString> link = ActionShare::shareLink(prepared.action, ProductInfo::kWebsite);
    if (!link) return false;
    const bool written =
        ClipboardWriter::write(*link, std::nullopt, seams.pasteboard ? *seams.pasteboard : m_pasteboard);
    noteShare(id, prepared.leftOutWebhook);
    return written;
}

QString CustomActionListModel::suggestedFileName(const QUuid& id) const {
    const std::optional<CustomAction> action = m_customActions.action(id);
    return (action ? action->name : QString()) + QLatin1Char('.') + kFileExtension;
}

std::optional<CustomActionListModel::Alert> CustomActionListModel::saveToFile(const QUuid& id, const QString& path) {
    const std::optional<CustomAction> action = m_customActions.action(id);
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

std::optional<CustomActionListModel::Alert> CustomActionListModel::importFile(const QString& path) {
    if (const std::optional<SharedAction> shared = ActionFileReader::read(path)) {
        beginImportReview(*shared);
        return std::nullopt;
    }
    return Alert{QStringLiteral("Not a Quillory action file"),
                 QStringLiteral("“") + QFileInfo(path).fileName() +
                     QStringLiteral("” doesn’t contain a shareable Quillory action.")};
}

QSet<QString> CustomActionListModel::installedEngineIDs() const {
    QSet<QString> ids = {QStringLiteral("mlx")};
    if (m_ollamaInstalled()) ids.insert(QStringLiteral("ollama"));
    return ids;
}

void CustomActionListModel::beginImportReview(const SharedAction& shared) {
    m_builder.beginImport(shared, installedEngineIDs());
}
