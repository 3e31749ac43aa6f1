#pragma once
// A process tree's CPU time over a stretch of real time, from samples of its threads' scheduler
// run times (ProcessTreeMeter::threadRunTimes). A thread started during the window counts from
// zero; a thread that ends keeps the time its last sample saw, so sampling every second or so
// loses at most its last second.
#include <QHash>
#include <QSet>

class RunTimeWindow {
public:
    // The first sample opens the window; later ones extend it.
    void sample(const QHash<qint64, qint64>& runTimes);
    // The run time spent in the window so far, in nanoseconds.
    qint64 spentNanoseconds() const;
    // Threads seen in an earlier sample and missing from the latest.
    int endedThreads() const { return int(m_ended.size()); }

private:
    bool m_open = false;
    QHash<qint64, qint64> m_first;  // at the first sample, or 0 for threads born since
    QHash<qint64, qint64> m_last;   // at the latest sample that saw the thread
    QSet<qint64> m_ended;
};
