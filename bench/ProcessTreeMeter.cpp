#include "ProcessTreeMeter.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace {

constexpr quint64 kPresent = quint64(1) << 63;
constexpr quint64 kFrameMask = (quint64(1) << 55) - 1;  // bits 0–54
// Entries read from pagemap at once: 512 KiB.
constexpr quint64 kEntriesPerRead = 65536;

qint64 pageSize() { return qint64(sysconf(_SC_PAGESIZE)); }

}  // namespace

ProcessTreeMeter::ProcessTreeMeter(qint64 rootPid, QString procRoot) : m_root(rootPid), m_proc(std::move(procRoot)) {}

QByteArray ProcessTreeMeter::readProcFile(qint64 pid, const QString& name) const {
    QFile file(QStringLiteral("%1/%2/%3").arg(m_proc).arg(pid).arg(name));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

QList<qint64> ProcessTreeMeter::processes() const {
    QList<qint64> out;
    if (m_root <= 0 || !QFile::exists(QStringLiteral("%1/%2").arg(m_proc).arg(m_root))) return out;
    out.append(m_root);
    // Breadth first; a process that ended meanwhile simply lists no children.
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QString tasks = QStringLiteral("%1/%2/task").arg(m_proc).arg(out[i]);
        for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile file(tasks + QLatin1Char('/') + task + QStringLiteral("/children"));
            if (!file.open(QIODevice::ReadOnly)) continue;
            for (qint64 child : childIds(file.readAll()))
                if (!out.contains(child)) out.append(child);
        }
    }
    return out;
}

qint64 ProcessTreeMeter::pssBytes() const {
    qint64 kb = 0;
    for (qint64 pid : processes()) kb += pssKilobytes(readProcFile(pid, QStringLiteral("smaps_rollup"))).value_or(0);
    return kb * 1024;
}

std::optional<qint64> ProcessTreeMeter::pageOnceBytes() const {
    std::unordered_set<quint64> frames;
    qint64 present = 0;
    for (qint64 pid : processes()) present += addFramesOf(pid, frames);
    // Without the right to see them every frame number reads as 0: present pages, one "frame".
    const bool hidden = present > 0 && frames.size() == 1 && frames.count(0) == 1;
    if (present == 0 || hidden) return std::nullopt;
    return qint64(frames.size()) * pageSize();
}

qint64 ProcessTreeMeter::addFramesOf(qint64 pid, std::unordered_set<quint64>& frames) const {
    const QList<Range> ranges = mappedRanges(readProcFile(pid, QStringLiteral("maps")));
    const QByteArray path = QFile::encodeName(QStringLiteral("%1/%2/pagemap").arg(m_proc).arg(pid));
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    const quint64 page = quint64(pageSize());
    qint64 present = 0;
    QByteArray buffer;
    for (const Range& range : ranges) {
        for (quint64 first = range.start / page, end = range.end / page; first < end;) {
            const quint64 count = std::min(end - first, kEntriesPerRead);
            buffer.resize(qsizetype(count * 8));
            const ssize_t got = ::pread(fd, buffer.data(), size_t(buffer.size()), off_t(first * 8));
            // The vsyscall page lies beyond what pagemap covers: the read fails, nothing is there.
            if (got <= 0) break;
            buffer.resize(qsizetype(got - got % 8));
            present += addPresentFrames(buffer, frames);
            first += quint64(got) / 8;
        }
    }
    ::close(fd);
    return present;
}

QHash<qint64, qint64> ProcessTreeMeter::threadRunTimes() const {
    QHash<qint64, qint64> out;
    for (qint64 pid : processes()) {
        const QString tasks = QStringLiteral("%1/%2/task").arg(m_proc).arg(pid);
        for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile file(tasks + QLatin1Char('/') + task + QStringLiteral("/schedstat"));
            if (!file.open(QIODevice::ReadOnly)) continue;
            if (const auto ns = runTimeNanoseconds(file.readAll())) out.insert(task.toLongLong(), *ns);
        }
    }
    return out;
}

QString ProcessTreeMeter::pageOnceUnavailableReason() {
    if (geteuid() != 0)
        return QStringLiteral("page-once memory needs root: /proc/PID/pagemap shows page frame numbers only to root "
                              "(run the benchmark as root)");
    return QStringLiteral("page-once memory unavailable: /proc/PID/pagemap gave no page frame numbers");
}

std::optional<qint64> ProcessTreeMeter::pssKilobytes(const QByteArray& smapsRollup) {
    for (const QByteArray& line : smapsRollup.split('\n')) {
        if (!line.startsWith("Pss:")) continue;
        const QList<QByteArray> fields = line.mid(4).simplified().split(' ');
        bool ok = false;
        const qint64 kb = fields.value(0).toLongLong(&ok);
        if (ok && fields.value(1) == "kB") return kb;
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<qint64> ProcessTreeMeter::runTimeNanoseconds(const QByteArray& schedstat) {
    const QList<QByteArray> fields = schedstat.simplified().split(' ');
    bool ok = false;
    const qint64 ns = fields.value(0).toLongLong(&ok);
    if (!ok || ns < 0 || fields.size() < 3) return std::nullopt;
    return ns;
}

QList<qint64> ProcessTreeMeter::childIds(const QByteArray& children) {
    QList<qint64> out;
    for (const QByteArray& field : children.simplified().split(' ')) {
        bool ok = false;
        const qint64 pid = field.toLongLong(&ok);
        if (ok && pid > 0) out.append(pid);
    }
    return out;
}

QList<ProcessTreeMeter::Range> ProcessTreeMeter::mappedRanges(const QByteArray& maps) {
    QList<Range> out;
    for (const QByteArray& line : maps.split('\n')) {
        const qsizetype dash = line.indexOf('-');
        const qsizetype space = line.indexOf(' ');
        if (dash <= 0 || space <= dash) continue;
        bool okStart = false, okEnd = false;
        const quint64 start = line.left(dash).toULongLong(&okStart, 16);
        const quint64 end = line.mid(dash + 1, space - dash - 1).toULongLong(&okEnd, 16);
        if (okStart && okEnd && end > start) out.append({start, end});
    }
    return out;
}

qint64 ProcessTreeMeter::addPresentFrames(const QByteArray& entries, std::unordered_set<quint64>& frames) {
    qint64 present = 0;
    for (qsizetype at = 0; at + 8 <= entries.size(); at += 8) {
        quint64 entry = 0;
        std::memcpy(&entry, entries.constData() + at, 8);
        if (!(entry & kPresent)) continue;
        ++present;
        frames.insert(entry & kFrameMask);
    }
    return present;
}
