#pragma once

#include "Actions/ActionExecutor.h"
#include "MenuBar/MenuBarModel.h"

#include <optional>

class DictationController;
class DictationModelStore;
class DisplaySession;
class HotKeysRoad;
class PasteInterceptor;
class PhoneSyncManager;
class SettingsWindowController;
class UserDefaults;
struct DictationModelState;

// What the status menu asks each time it opens: the shortcut choices, the last failure, the
// notices, whether Revert can put the last input back, the speech model's rows. Built before
// the menu and its road, and handed to both; the road tells it when a transformation was
// reverted.
class StatusMenuAnswers {
public:
    struct Sources {
        ActionExecutor& executor;
        PhoneSyncManager& phoneSync;
        PasteInterceptor& interceptor;
        SettingsWindowController& settingsWindow;
        DictationController& dictation;
        DictationModelStore& dictationModels;
        HotKeysRoad& hotKeys;
        DisplaySession& session;
        const UserDefaults& defaults;
    };
    explicit StatusMenuAnswers(Sources sources);

    // The menu's questions, answered by this object (which outlives the menu).
    MenuBarModel::Questions questions();

    // The last transformation is there and was not put back yet.
    bool canRevert() const;
    void reverted(const ActionExecutor::Transformation& transformation) { m_revertedTransformation = transformation; }

    // The menu's rows for a state of the speech model.
    static MenuBarModel::DictationModelPresentation menuRows(const DictationModelState& state, const QString& modelsFolder);

private:
    Sources m_sources;
    std::optional<ActionExecutor::Transformation> m_revertedTransformation;
};
