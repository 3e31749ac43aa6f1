#include "Sync/PhoneSyncManager.h"

#include "Platform/StoredSettings.h"

void PhoneSyncManager::applyState() {
    const bool wanted = StoredSettings::boolean(StoredSettings::Key::phoneSyncEnabled);
    if (wanted && !cloudDriveAvailable()) m_log.info(kUnavailableMessage);
    m_polling = wanted && cloudDriveAvailable();
}

void PhoneSyncManager::openFolder() { m_log.error(kUnavailableMessage); }

void PhoneSyncManager::publishResult(const QString&, const QString&, const QDateTime&) {
    // Nothing to do without the cloud folder (and "phoneSyncEnabled" decides nothing then).
}
