#include "App/DesktopActionContext.h"

#include "Clipboard/ClipItem.h"
#include "Clipboard/ClipboardHistoryStore.h"
#include "Clipboard/ExcludedApps.h"
#include "Clipboard/LastPasteRecorder.h"
#include "Platform/Workspace.h"

DesktopActionContext::DesktopActionContext(Workspace& workspace, const ClipboardHistoryStore& history,
                                           const LastPasteRecorder& lastPaste, const ExcludedApps& excludedApps)
    : m_workspace(workspace), m_history(history), m_lastPaste(lastPaste), m_excludedApps(excludedApps) {}

ActionContext DesktopActionContext::contextFor(const CopyEvent& event) {
    ActionContext::Frontmost frontmost;
    const auto front = m_workspace.frontmostApplication();
    const std::optional<QString> own = ClipItem::ownBundleID();
    if (front && front->bundleID != own) {
        frontmost.name = front->name;
        frontmost.bundleID = front->bundleID;
    } else {
        frontmost.name = event.sourceApp;
        frontmost.bundleID = event.sourceBundleID;
    }
    const ExcludedApps& excluded = m_excludedApps;
    return ActionContext::build(event.text, m_history.items(), frontmost, m_lastPaste.last(),
                                m_history.isEnabled() && !m_history.isPaused(), ClipItem::ownBundleID(),
                                ClipItem::ownAppName(),
                                [&excluded](const QString& id) { return excluded.isExcluded(id); });
}
