#pragma once

#include "Platform/Logger.h"

#include <QString>

// Update checks. Linux has no in-app update framework: Quillory is updated by the package
// manager or a new build, so a check only says that, and the automatic check stays off.
class SoftwareUpdater {
public:
    static inline const QString kUnavailableMessage = QStringLiteral(
        "Quillory can’t update itself on Linux — update it with your package manager or a new build");

    void checkForUpdates();
    bool automaticallyChecksForUpdates() const { return false; }
    void setAutomaticallyChecksForUpdates(bool) {}

private:
    Logger m_log{QStringLiteral("app")};
};
