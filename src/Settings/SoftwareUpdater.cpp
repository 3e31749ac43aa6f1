#include "Settings/SoftwareUpdater.h"

void SoftwareUpdater::checkForUpdates() { m_log.info(kUnavailableMessage); }
