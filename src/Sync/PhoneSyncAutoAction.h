#pragma once

#include "Actions/HeadlessActionRun.h"
#include "Actions/TextAction.h"

#include <QList>
#include <QString>

#include <optional>

class UserDefaults;

// The action run on text from the phone, stored under "phoneSyncAutoActionID" ("fix" when unset).
namespace PhoneSyncAutoAction {

struct Resolution {
    enum class Kind { missing, run, ineligible };
    Kind kind;
    QString id;                                             // missing
    std::optional<TextAction> action;                       // run, ineligible
    std::optional<HeadlessActionRun::AutoRunBlocker> blocker;  // ineligible
};

Resolution resolve(const QList<TextAction>& actions, const UserDefaults& defaults);
// "<title> <reason> — it can’t run on text from your iPhone. Pick another action in Settings → iPhone Sync."
QString blockedMessage(const TextAction& action, const HeadlessActionRun::AutoRunBlocker& blocker);

// Forgets the choice when it is that action, so the default applies again.
void clear(const QString& actionID, UserDefaults& defaults);

}  // namespace PhoneSyncAutoAction
