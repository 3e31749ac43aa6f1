#pragma once

#include "Actions/CopyDecision.h"

#include <QString>
#include <Qt>

#include <optional>

class UserDefaults;

// The copy shortcut that shows the popup.
enum class ActionsCopyShortcut { off, cmdC, optC, ctrlC };
// The paste shortcut that opens the history picker.
enum class HistoryPasteShortcut { off, cmdV, optV, ctrlV };

// Reading the two shortcut settings, with their fallbacks to the older Boolean settings, and
// their one-time migrations. The older keys are never removed.
class Triggers {
public:
    Triggers() = delete;

    static constexpr const char* kActionsCopyShortcutKey = "actionsCopyShortcut";
    static constexpr const char* kHistoryPasteShortcutKey = "historyPasteShortcut";
    static constexpr const char* kShowActionsOnCopyKey = "showActionsOnCopy";
    static constexpr const char* kShowHistoryOnPasteKey = "showHistoryOnPaste";

    static std::optional<ActionsCopyShortcut> actionsCopyShortcutFromRaw(const QString& raw);
    static std::optional<HistoryPasteShortcut> historyPasteShortcutFromRaw(const QString& raw);
    static QString rawValue(ActionsCopyShortcut shortcut);
    static QString rawValue(HistoryPasteShortcut shortcut);

    // The current settings, read from `defaults` at each call.
    static ActionsCopyShortcut actionsCopyShortcut(const UserDefaults& defaults);
    static HistoryPasteShortcut historyPasteShortcut(const UserDefaults& defaults);
    // How the copy shortcut setting lets copies open the popup.
    static CopyDecision::PopupTrigger copyPopupTrigger(const UserDefaults& defaults);

    static void migrateActionsCopyShortcutIfNeeded(UserDefaults& defaults);
    static void migrateHistoryPasteShortcutIfNeeded(UserDefaults& defaults);

    // The modifier the key tap turns into an ordinary copy ("cmd-c" and "off" give none).
    static std::optional<Qt::KeyboardModifiers> copyTriggerModifier(ActionsCopyShortcut shortcut);
    // The modifier of the paste shortcut to intercept; none for "off".
    static std::optional<Qt::KeyboardModifiers> pasteTriggerModifier(HistoryPasteShortcut shortcut);
};
