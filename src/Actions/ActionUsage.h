#pragma once

#include <QString>

// How often each action ("id") and sequence ("sequence-" + UUID) was started, kept in the
// user defaults under "actionUsageCounts".
namespace ActionUsage {

void record(const QString& key);
void clear(const QString& key);
qint64 count(const QString& key);

}  // namespace ActionUsage
