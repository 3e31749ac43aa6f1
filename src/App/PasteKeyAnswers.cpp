#include "App/PasteKeyAnswers.h"

#include "App/HistoryWindows.h"
#include "Clipboard/ExcludedApps.h"
#include "Platform/Workspace.h"
#include "Popup/PopupPanelController.h"

PasteKeyAnswers::PasteKeyAnswers(PopupPanelController& popup, HistoryWindows& windows, Workspace& workspace,
                                 ExcludedApps& excludedApps)
    : m_popup(popup), m_windows(windows), m_workspace(workspace), m_excludedApps(excludedApps) {}

PasteInterceptor::Questions PasteKeyAnswers::questions() {
    return {
        .decidePasteKey = [this] { return decidePasteKey(); },
        .isPopupVisible = [this] { return isPopupVisibleForKeys(); },
        .isHistoryVisible = [this] { return m_windows.pickerShows(); },
        .handlePopupKey = [this](PopupNavKey key) { return handlePopupKey(key); },
    };
}

bool PasteKeyAnswers::isPopupVisibleForKeys() {
    return m_popup.isVisible() && !m_popup.model().phase().is(PopupPhase::dictating);
}

PasteKeyDecision PasteKeyAnswers::decidePasteKey() {
    if (m_windows.pickerShows()) return PasteKeyDecision::interceptAndPasteOriginal;
    if (m_popup.isVisible()) return PasteKeyDecision::interceptAndPasteOriginal;
    const auto front = m_workspace.frontmostApplication();
    if (!front || !front->bundleID) return PasteKeyDecision::interceptAndShowHistory;
    return m_excludedApps.isExcluded(*front->bundleID) ? PasteKeyDecision::passThrough : PasteKeyDecision::interceptAndShowHistory;
}

bool PasteKeyAnswers::handlePopupKey(PopupNavKey key) {
    if (!m_popup.isVisible()) return false;
    // While the popup shows, the tap holds Return, so a field's own Return never arrives: the
    // key does here what Return in the field does.
    PopupModel& model = m_popup.model();
    if (key == PopupNavKey::select && model.phase().is(PopupPhase::promptInput)) {
        Q_EMIT model.promptRunRequested(model.promptQuery());
        return true;
    }
    if (key == PopupNavKey::select && model.phase().is(PopupPhase::folderInput)) {
        Q_EMIT model.saveToFolderRequested(model.folderQuery());
        return true;
    }
    if (!model.phase().is(PopupPhase::actions)) return false;
    switch (key) {
    case PopupNavKey::up: m_popup.movePopupSelection(-1); return true;
    case PopupNavKey::down: m_popup.movePopupSelection(+1); return true;
    case PopupNavKey::select: return m_popup.activatePopupSelection();
    case PopupNavKey::prompt: m_popup.enterPromptInput(); return true;
    }
    return false;
}
