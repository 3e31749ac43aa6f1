#pragma once

#include <QString>

class UserDefaults;

// How often each action ("id") and sequence ("sequence-" + UUID) was started, kept in the
// user defaults under "actionUsageCounts".
namespace ActionUsage {

void record(const QString& key, UserDefaults& defaults);
void clear(const QString& key, UserDefaults& defaults);
qint64 count(const QString& key, const UserDefaults& defaults);

}  // namespace ActionUsage
