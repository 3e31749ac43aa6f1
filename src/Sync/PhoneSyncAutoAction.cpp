#include "Sync/PhoneSyncAutoAction.h"

#include "Platform/UserDefaults.h"

namespace PhoneSyncAutoAction {

void clear(const QString& actionID, UserDefaults& defaults) {
    const QString key = QStringLiteral("phoneSyncAutoActionID");
    if (defaults.string(key) == actionID) defaults.remove(key);
}

}  // namespace PhoneSyncAutoAction
