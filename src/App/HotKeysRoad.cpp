#include "App/HotKeysRoad.h"

#include "App/DictationRoad.h"
#include "App/HistoryWindows.h"
#include "App/ImageRoad.h"
#include "Clipboard/ClipItem.h"
#include "Clipboard/ExcludedApps.h"
#include "History/HistoryWindowController.h"
#include "HotKeys/SystemShortcutConflict.h"
#include "Platform/StoredSettings.h"
#include "Platform/Workspace.h"
#include "Popup/PopupPanelController.h"

HotKeysRoad::HotKeysRoad(HotKeyManager& hotKeys, HistoryWindows& windows, PopupPanelController& popup,
                         ExcludedApps& excludedApps, Workspace& workspace, ImageRoad& images, DictationRoad& dictation,
                         const SystemShortcutConflict& conflicts, const UserDefaults& defaults)
    : m_hotKeys(hotKeys),
      m_windows(windows),
      m_popup(popup),
      m_excludedApps(excludedApps),
      m_workspace(workspace),
      m_images(images),
      m_dictationRoad(dictation),
      m_conflicts(conflicts),
      m_defaults(defaults) {}

bool HotKeysRoad::isHotKeyTaken(const QString& settingsKey) const {
    for (quint32 id : std::as_const(m_takenHotKeys))
        if (HotKeyManager::settingsKey(HotKeyManager::ID(id)) == settingsKey) return true;
    return false;
}

bool HotKeysRoad::applyHotKey(HotKeyManager::ID id, const std::optional<QString>& choice, const QString& name,
                              std::function<void()> action, std::function<void()> onRelease) {
    const QString value =
        choice ? *choice
               : StoredSettings::string(HotKeyManager::settingsKey(id), m_defaults);
    const auto option = value == QStringLiteral("disabled") ? std::nullopt : HotKeyOption::option(value);
    m_takenHotKeys.remove(quint32(id));
    if (!option) {
        m_hotKeys.unregister(id);
        m_logger.info(QStringLiteral("%1 hotkey disabled").arg(name));
        return true;
    }
    const bool registered = m_hotKeys.registerHotKey(id, *option, std::move(action), std::move(onRelease));
    m_logger.info(QStringLiteral("%1 hotkey %2 registered: %3")
                      .arg(name, option->label, registered ? QStringLiteral("true") : QStringLiteral("false")));
    if (!registered && m_conflicts.systemOwns(*option)) {
        m_takenHotKeys.insert(quint32(id));
        m_logger.error(QStringLiteral("%1 hotkey %2 is taken by another program").arg(name, option->label));
    }
    if (registered && id == HotKeyManager::ID::dictate && m_conflicts.systemOwns(*option))
        m_logger.info(QStringLiteral("Dictate hotkey %1 is also a shortcut of another program — that program may consume it")
                          .arg(option->label));
    return registered;
}

bool HotKeysRoad::applyCaptureHotKey(const std::optional<QString>& choice) {
    QPointer<HotKeysRoad> self(this);
    return applyHotKey(HotKeyManager::ID::capture, choice, QStringLiteral("Capture"), [self] {
        if (self) self->m_images.captureRegion();
    });
}

bool HotKeysRoad::applyHistoryHotKey(const std::optional<QString>& choice) {
    QPointer<HotKeysRoad> self(this);
    return applyHotKey(HotKeyManager::ID::history, choice, QStringLiteral("History"), [self] {
        if (self) self->toggleHistoryPicker();
    });
}

bool HotKeysRoad::applyOverrideHotKey(const std::optional<QString>& choice) {
    QPointer<HotKeysRoad> self(this);
    return applyHotKey(HotKeyManager::ID::override, choice, QStringLiteral("Override"), [self] {
        if (self) self->toggleOverrideForFrontmostApp();
    });
}

bool HotKeysRoad::applyDictateHotKey(const std::optional<QString>& choice) {
    // A new key never sends the release of the old one: a held session stops here.
    m_dictationRoad.forgetHeldKey();
    QPointer<HotKeysRoad> self(this);
    return applyHotKey(
        HotKeyManager::ID::dictate, choice, QStringLiteral("Dictate"),
        [self] {
            if (self) self->m_dictationRoad.dictateHotKeyPressed();
        },
        [self] {
            if (self) self->m_dictationRoad.dictateHotKeyReleased();
        });
}

void HotKeysRoad::toggleHistoryPicker() {
    if (m_windows.pickerShows())
        m_windows.builtPicker()->hide();
    else
        m_windows.picker().show(false, 0);
}

void HotKeysRoad::toggleOverrideForFrontmostApp() {
    const auto front = m_workspace.frontmostApplication();
    if (!front || !front->bundleID || *front->bundleID == ClipItem::ownBundleID()) return;
    const QString bundleID = *front->bundleID;
    const QString name = front->name.isEmpty() ? bundleID : front->name;
    const QStringList excluded = m_excludedApps.list();
    QString message;
    if (!excluded.contains(bundleID)) {
        message = QStringLiteral("Quillory already shows actions in ") + name + QStringLiteral(".");
    } else {
        const bool wasOverridden = m_excludedApps.activeOverrides().contains(bundleID);
        m_excludedApps.setOverride(bundleID, !wasOverridden);
        message = wasOverridden ? name + QStringLiteral(" excluded again.")
                                : QStringLiteral("Quillory on in ") + name +
                                      QStringLiteral(" — until you turn it off or quit.");
    }
    m_popup.showNotice(message, false);
}

