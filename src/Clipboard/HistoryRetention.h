#pragma once

#include "Clipboard/ClipKind.h"
#include "Clipboard/RetentionPeriod.h"

#include <QMap>
#include <QString>

#include <map>
#include <optional>

class UserDefaults;

// The per-kind retention rules kept under "historyRetention".
namespace HistoryRetention {

using Rules = std::map<ClipKind, RetentionPeriod>;

inline constexpr const char* kDefaultsKey = "historyRetention";

// The stored dictionary; empty when missing or not all strings.
QMap<QString, QString> rules(UserDefaults& defaults);
// The entries whose kind and period are known.
Rules load(UserDefaults& defaults);
// Stores the period for the kind, or removes the kind's entry; other entries stay.
void set(std::optional<RetentionPeriod> period, ClipKind kind, UserDefaults& defaults);

}  // namespace HistoryRetention
