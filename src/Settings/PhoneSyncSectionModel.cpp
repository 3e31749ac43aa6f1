#include "Settings/PhoneSyncSectionModel.h"

#include "Actions/BuiltInActionGuide.h"
#include "Actions/HeadlessActionRun.h"
#include "Platform/CloudFolder.h"
#include "Settings/SettingsModel.h"
#include "Sync/PhoneSyncAutoAction.h"

namespace {

SettingsRow warningRow(const QString& id, const QString& text) {
    SettingsRow warning = SettingsRow::make(SettingsRow::Kind::caption, id, text);
    warning.symbol = QStringLiteral("exclamationmark.triangle");
    warning.tone = SettingsRow::Tone::orange;
    return warning;
}

}  // namespace

PhoneSyncSectionModel::PhoneSyncSectionModel(SettingsModel& settings, CloudFolder& cloudFolder, QObject* parent)
    : SettingsSectionModel(parent), m_settings(settings), m_cloudFolder(cloudFolder) {
    connect(&m_settings, &SettingsModel::settingChanged, this, &SettingsSectionModel::changed);
    connect(&m_settings, &SettingsModel::stateChanged, this, &SettingsSectionModel::changed);
}

std::optional<PhoneSyncSectionModel::StaleChoice> PhoneSyncSectionModel::staleChoice(const QList<TextAction>& actions,
                                                                                   const QString& actionID) {
    for (const TextAction& action : actions) {
        if (action.id != actionID) continue;
        const auto blocker = HeadlessActionRun::autoRunBlocker(action);
        if (!blocker) return std::nullopt;
        return StaleChoice{action.title, PhoneSyncAutoAction::blockedMessage(action, *blocker)};
    }
    return StaleChoice{QStringLiteral("Deleted action"),
                       QStringLiteral("The action this pointed at no longer exists — pick another one.")};
}

QList<SettingsRow> PhoneSyncSectionModel::rows() const {
    using Kind = SettingsRow::Kind;
    const bool sync = m_settings.table().boolSetting(kSync);
    // Asked afresh at every drawing, never watched.
    CloudFolder& cloud = m_cloudFolder;
    const bool available = cloud.syncFolder().has_value();
    QList<SettingsRow> out;

    out << SettingsRow::make(Kind::header, QStringLiteral("handoffHeader"), QStringLiteral("From a Nearby iPhone (Universal Clipboard)"));
    SettingsRow handoffSwitch =
        SettingsRow::make(Kind::toggle, kHandoff, QStringLiteral("Automatically run an action on text I copy on my iPhone"));
    // No text from a phone ever reaches this pasteboard, so the switch stays off and cannot be
    // turned on; a stored "on" is left as it is.
    handoffSwitch.value = false;
    handoffSwitch.enabled = false;
    out << handoffSwitch;
    out << SettingsRow::make(Kind::text, QStringLiteral("handoffText"),
               QStringLiteral("Linux has no Universal Clipboard, so text copied on a phone never arrives this way."));

    out << SettingsRow::make(Kind::header, QStringLiteral("folderHeader"), QStringLiteral("Through a synced folder (works anywhere)"));
    if (!available) out << warningRow(QStringLiteral("folderWarning"), cloud.unavailableReason());
    SettingsRow syncSwitch =
        SettingsRow::make(Kind::toggle, kSync, QStringLiteral("Sync action results to the “Quillory Sync” folder in your home folder"));
    syncSwitch.value = sync;
    syncSwitch.enabled = available;
    out << syncSwitch;
    const std::optional<QString> problem =
        sync && m_settings.callbacks().phoneSyncProblem ? m_settings.callbacks().phoneSyncProblem() : std::nullopt;
    if (problem) out << warningRow(kProblem, *problem + kProblemAdvice);
    out << SettingsRow::make(Kind::text, QStringLiteral("folderText"),
               QStringLiteral("Pair “~/Quillory Sync” with any folder-sync tool to see it on your phone, with nothing "
                              "else to install. Text you drop into its “Send to Mac” folder (the inbox for this "
                              "computer) runs the action below, and the result appears in its “From Mac” folder. "
                              "Results from actions you run on this computer are "
                              "published there too. Your raw clipboard history is never uploaded."));
    if (sync) {
        out << SettingsRow::make(Kind::button, kOpenFolder, QStringLiteral("Open Sync Folder…"));
        SettingsRow howTo = SettingsRow::make(Kind::disclosure, kHowTo, QStringLiteral("How to use it on your phone"));
        howTo.value = m_howToExpanded;
        out << howTo;
        if (m_howToExpanded) {
            for (const auto& [id, text] :
                 {std::pair{QStringLiteral("howToSend"),
                            QStringLiteral("**Send to your computer:** on your phone, save or share the text into the "
                                           "synced “Quillory Sync” folder → Send to Mac.")},
                  std::pair{QStringLiteral("howToGet"),
                            QStringLiteral("**Get results back:** open the synced “Quillory Sync” folder → From Mac on "
                                           "your phone, open the newest file, and copy.")}}) {
                SettingsRow line = SettingsRow::make(Kind::caption, id, text);
                line.markdown = true;
                line.indent = 12;
                out << line;
            }
        }
    }

    if (sync) {
        out << SettingsRow::make(Kind::header, QStringLiteral("actionHeader"), QStringLiteral("Action to Run on iPhone Text"));
        const QString stored = m_settings.table().stringSetting(kAction);
        SettingsRow picker = SettingsRow::make(Kind::picker, kAction, QStringLiteral("Run this on text from my iPhone"));
        picker.value = stored;
        for (const TextAction& action : HeadlessActionRun::autoRunnableActions(m_settings.allActions()))
            picker.choices.append({BuiltInActionGuide::menuTitle(action), action.id});
        const auto stale = staleChoice(m_settings.allActions(), stored);
        // The stale choice stays last, so the picker still shows what is stored.
        if (stale) picker.choices.append({stale->label + kCantRun, stored});
        out << picker;
        if (stale) out << warningRow(QStringLiteral("actionWarning"), stale->reason);
        out << SettingsRow::make(Kind::caption, QStringLiteral("actionCaption"),
                   QStringLiteral("Used by the synced folder above. Plain transforms fit best — Fix, Organize, or a custom "
                                  "action. Actions that need a language choice, an image, or a destination aren’t "
                                  "listed."));
    }
    return out;
}

void PhoneSyncSectionModel::change(const QString& id, const QVariant& value) {
    if (id == kHowTo) {
        m_howToExpanded = value.toBool();
        Q_EMIT changed();
        return;
    }
    if (id == kAction) {
        m_settings.table().setSetting(kAction, value.toString());
        return;
    }
    // The hand-off switch is never enabled here.
    if (id != kSync) return;
    if (m_settings.table().boolSetting(id) == value.toBool()) return;
    m_settings.table().setSetting(id, value.toBool());
    Q_EMIT m_settings.phoneSyncChanged();
}

void PhoneSyncSectionModel::press(const QString& id) {
    if (id == kOpenFolder) Q_EMIT m_settings.openPhoneSyncFolderRequested();
}
