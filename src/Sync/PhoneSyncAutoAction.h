#pragma once

#include <QString>

class UserDefaults;

// The action run on text from the phone, stored under "phoneSyncAutoActionID" ("fix" when unset).
namespace PhoneSyncAutoAction {

// Forgets the choice when it is that action, so the default applies again.
void clear(const QString& actionID, UserDefaults& defaults);

}  // namespace PhoneSyncAutoAction
