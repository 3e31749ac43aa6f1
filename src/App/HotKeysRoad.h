#pragma once

#include "HotKeys/HotKeyManager.h"
#include "Platform/Logger.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

class DictationRoad;
class ExcludedApps;
class HistoryWindows;
class ImageRoad;
class PopupPanelController;
class SystemShortcutConflict;
class UserDefaults;
class Workspace;

// The global hot keys road: each key's stored choice registered, and what each key does
// (the region capture, the picker, the exclusion override, dictation).
class HotKeysRoad : public QObject {
public:
    HotKeysRoad(HotKeyManager& hotKeys, HistoryWindows& windows, PopupPanelController& popup, ExcludedApps& excludedApps,
                Workspace& workspace, ImageRoad& images, DictationRoad& dictation, const SystemShortcutConflict& conflicts,
                const UserDefaults& defaults);

    // Each gives whether the requested state is in force.
    bool applyCaptureHotKey(const std::optional<QString>& choice = std::nullopt);
    bool applyHistoryHotKey(const std::optional<QString>& choice = std::nullopt);
    bool applyOverrideHotKey(const std::optional<QString>& choice = std::nullopt);
    bool applyDictateHotKey(const std::optional<QString>& choice = std::nullopt);
    void toggleHistoryPicker();
    void toggleOverrideForFrontmostApp();
    // Another program held this hot key (by its settings key) when it was registered.
    bool isHotKeyTaken(const QString& settingsKey) const;

private:
    bool applyHotKey(HotKeyManager::ID id, const std::optional<QString>& choice, const QString& name,
                     std::function<void()> action, std::function<void()> onRelease = {});

    HotKeyManager& m_hotKeys;
    HistoryWindows& m_windows;
    PopupPanelController& m_popup;
    ExcludedApps& m_excludedApps;
    Workspace& m_workspace;
    ImageRoad& m_images;
    DictationRoad& m_dictationRoad;
    const SystemShortcutConflict& m_conflicts;  // which combinations other programs hold
    const UserDefaults& m_defaults;
    Logger m_logger{QStringLiteral("app")};
    QSet<quint32> m_takenHotKeys;  // hot keys another program held when they were registered
};
