#pragma once

#include "Clipboard/PasteInterceptor.h"

class ExcludedApps;
class HistoryWindows;
class PopupPanelController;
class Workspace;

// What the key tap asks on a paste key or a popup key: whether to take the paste key, whether
// the popup or the picker shows, and what a popup key does. Built before the interceptor that
// asks it, over the popup and the picker's windows.
class PasteKeyAnswers {
public:
    PasteKeyAnswers(PopupPanelController& popup, HistoryWindows& windows, Workspace& workspace,
                    ExcludedApps& excludedApps);

    // The interceptor's questions, answered by this object (which outlives the interceptor).
    PasteInterceptor::Questions questions();

    PasteKeyDecision decidePasteKey();
    bool isPopupVisibleForKeys();
    bool handlePopupKey(PopupNavKey key);

private:
    PopupPanelController& m_popup;
    HistoryWindows& m_windows;
    Workspace& m_workspace;
    ExcludedApps& m_excludedApps;
};
