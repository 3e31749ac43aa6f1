#pragma once

#include "App/AppCoordinator.h"

#include <QList>
#include <QUrl>

#include <functional>
#include <memory>

// The application's delegate: creates and starts the coordinator once launching has finished,
// and keeps links and files opened before that until the coordinator can take them.
class AppDelegate {
public:
    using CoordinatorFactory = std::function<std::unique_ptr<AppCoordinator>()>;

    explicit AppDelegate(CoordinatorFactory factory);

    AppCoordinator* coordinator() const { return m_coordinator.get(); }
    const QList<QUrl>& pendingOpenURLs() const { return m_pendingOpenURLs; }

    void applicationDidFinishLaunching();
    void openURLs(const QList<QUrl>& urls);
    // Writes a pending history save now and waits for the save queue.
    void applicationWillTerminate();

private:
    CoordinatorFactory m_factory;
    std::unique_ptr<AppCoordinator> m_coordinator;
    QList<QUrl> m_pendingOpenURLs;
};
