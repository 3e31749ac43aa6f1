#pragma once

#include "Actions/ActionContextSource.h"

class ClipboardHistoryStore;
class ExcludedApps;
class LastPasteRecorder;
class Workspace;

// The working context of a copy as the desktop and the history show it: the program in front
// (the copy's own source while Quillory itself is in front), the recent clips, the last paste,
// with whatever belongs to an excluded program withheld.
class DesktopActionContext final : public ActionContextSource {
public:
    DesktopActionContext(Workspace& workspace, const ClipboardHistoryStore& history, const LastPasteRecorder& lastPaste,
                         const ExcludedApps& excludedApps);

    ActionContext contextFor(const CopyEvent& event) override;

private:
    Workspace& m_workspace;
    const ClipboardHistoryStore& m_history;
    const LastPasteRecorder& m_lastPaste;
    const ExcludedApps& m_excludedApps;
};
