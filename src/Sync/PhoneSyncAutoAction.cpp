#include "Sync/PhoneSyncAutoAction.h"

#include "Platform/StoredSettings.h"
#include "Platform/UserDefaults.h"

namespace PhoneSyncAutoAction {

namespace {
const QString kKey = StoredSettings::Key::phoneSyncAutoActionID;
}

Resolution resolve(const QList<TextAction>& actions, const UserDefaults& defaults) {
    const QString id = StoredSettings::string(kKey, defaults);
    for (const TextAction& action : actions) {
        if (action.id != id) continue;
        if (const auto blocker = HeadlessActionRun::autoRunBlocker(action))
            return {Resolution::Kind::ineligible, id, action, blocker};
        return {Resolution::Kind::run, id, action, std::nullopt};
    }
    return {Resolution::Kind::missing, id, std::nullopt, std::nullopt};
}

QString blockedMessage(const TextAction& action, const HeadlessActionRun::AutoRunBlocker& blocker) {
    return action.title + QStringLiteral(" ") + blocker.reason() +
           QStringLiteral(" — it can’t run on text from your iPhone. ") +
           QStringLiteral("Pick another action in Settings → iPhone Sync.");
}

void clear(const QString& actionID, UserDefaults& defaults) {
    if (defaults.string(kKey) == actionID) defaults.remove(kKey);
}

}  // namespace PhoneSyncAutoAction
