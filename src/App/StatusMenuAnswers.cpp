#include "App/StatusMenuAnswers.h"

#include "App/HotKeysRoad.h"
#include "App/Triggers.h"
#include "Clipboard/PasteInterceptor.h"
#include "Dictation/DictationController.h"
#include "Dictation/DictationModelMenu.h"
#include "Dictation/DictationModelStore.h"
#include "Platform/DisplaySession.h"
#include "Settings/SettingsWindowController.h"
#include "Sync/PhoneSyncManager.h"

StatusMenuAnswers::StatusMenuAnswers(Sources sources) : m_sources(sources) {}

MenuBarModel::DictationModelPresentation StatusMenuAnswers::menuRows(const DictationModelState& state,
                                                                     const QString& modelsFolder) {
    const DictationModelMenu::Presentation p = DictationModelMenu::presentation(state, modelsFolder);
    return {p.statusTitle, p.statusToolTip, p.actionTitle, p.actionToolTip, p.actionIsCancel, p.dictateEnabled};
}

bool StatusMenuAnswers::canRevert() const {
    const auto& last = m_sources.executor.lastTransformation();
    return last && last != m_revertedTransformation;
}

MenuBarModel::Questions StatusMenuAnswers::questions() {
    Sources& s = m_sources;
    return {
        .canRevert = [this] { return canRevert(); },
        .currentActionsCopyShortcut = [&s] { return Triggers::rawValue(Triggers::actionsCopyShortcut(s.defaults)); },
        .currentHistoryPasteShortcut = [&s] { return Triggers::rawValue(Triggers::historyPasteShortcut(s.defaults)); },
        .lastFailure = [&s]() -> std::optional<QString> { return s.executor.lastFailure(); },
        .phoneSyncProblem = [&s]() -> std::optional<QString> { return s.phoneSync.problem(); },
        .sessionNotice = [&s]() -> std::optional<QString> { return s.session.pendingNotice(); },
        .isSettingsOpen = [&s] { return s.settingsWindow.isOpen(); },
        .isDictating = [&s] { return s.dictation.isActive(); },
        .isAccessibilityTrusted = [&s] { return s.interceptor.isTrusted(); },
        .accessibilityMissingReason = [&s] { return s.interceptor.promptAndOpenAccessibilitySettings(); },
        .isHotKeyTaken = [&s](const QString& settingsKey) { return s.hotKeys.isHotKeyTaken(settingsKey); },
        // Each opening of the menu probes afresh and shows what is known now.
        .refreshDictationModel =
            [&s] {
                s.dictationModels.refresh();
                return menuRows(s.dictationModels.state(), s.dictationModels.modelsFolder());
            },
    };
}
