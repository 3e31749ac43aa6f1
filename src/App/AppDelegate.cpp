#include "App/AppDelegate.h"

#include "App/CopyRoad.h"
#include "Clipboard/ClipboardHistoryStore.h"
#include "MCP/MCPConfig.h"

AppDelegate::AppDelegate(CoordinatorFactory factory) : m_factory(std::move(factory)) {}

void AppDelegate::applicationDidFinishLaunching() {
    if (m_coordinator) return;
    auto coordinator = m_factory();
    coordinator->start();
    m_coordinator = std::move(coordinator);
    if (!m_pendingOpenURLs.isEmpty()) {
        const QList<QUrl> urls = std::exchange(m_pendingOpenURLs, {});
        m_coordinator->copyRoad().handleOpenedFiles(urls);
    }
}

void AppDelegate::openURLs(const QList<QUrl>& urls) {
    if (m_coordinator)
        m_coordinator->copyRoad().handleOpenedFiles(urls);
    else
        m_pendingOpenURLs += urls;
}

void AppDelegate::applicationWillTerminate() {
    if (m_coordinator) m_coordinator->historyStore().flush();
    // Left behind, the file would hand the token to whatever listens on that port next.
    MCPConfig::removeDiscoveryFile();
}
