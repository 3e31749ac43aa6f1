#pragma once
// What a running program costs the machine, counted the way the kernel and a system monitor
// count it: the program's process and every process it started, with their threads.
//
// Memory comes in two figures. The proportional set size (PSS) shares each page among the
// processes that map it, so two processes mapping the same library pay half each. The
// page-once figure is the set of physical pages the tree keeps mapped, each counted once,
// however many of its processes map it; it needs the page frame numbers of /proc/PID/pagemap,
// which read as zero to anyone but root. Summing each process's resident size instead would
// count a library two processes share twice.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>
#include <unordered_set>

class ProcessTreeMeter {
public:
    explicit ProcessTreeMeter(qint64 rootPid, QString procRoot = QStringLiteral("/proc"));

    // The root process first, then every descendant that is still running.
    QList<qint64> processes() const;
    // The sum of the tree's proportional set sizes; 0 when the root is gone.
    qint64 pssBytes() const;
    // The physical pages mapped in the tree, each counted once; nothing when the frame numbers
    // cannot be read (not root).
    std::optional<qint64> pageOnceBytes() const;
    // The scheduler run time of every thread of the tree so far, by thread id, in nanoseconds.
    QHash<qint64, qint64> threadRunTimes() const;

    // Why pageOnceBytes() gives nothing, for the line that says so.
    static QString pageOnceUnavailableReason();

    // The pieces that read the kernel's text and tables.
    // The "Pss:" line of smaps_rollup, in kB.
    static std::optional<qint64> pssKilobytes(const QByteArray& smapsRollup);
    // The first field of a thread's schedstat: the time it ran on a CPU, in nanoseconds.
    static std::optional<qint64> runTimeNanoseconds(const QByteArray& schedstat);
    // The process ids a task's "children" file lists.
    static QList<qint64> childIds(const QByteArray& children);
    struct Range {
        quint64 start = 0, end = 0;  // [start, end) in bytes
    };
    // The address ranges of a maps file.
    static QList<Range> mappedRanges(const QByteArray& maps);
    // Adds the frame numbers of the present pages among pagemap entries (8 bytes each, in the
    // machine's byte order) to `frames`; gives the number of present pages seen. Pages swapped
    // out are not resident and count for nothing.
    static qint64 addPresentFrames(const QByteArray& entries, std::unordered_set<quint64>& frames);

private:
    QByteArray readProcFile(qint64 pid, const QString& name) const;
    // Present pages seen in one process; their frames go into `frames`.
    qint64 addFramesOf(qint64 pid, std::unordered_set<quint64>& frames) const;

    qint64 m_root;
    QString m_proc;
};
