#include "Base/AtomicFile.h"

#include "Base/AppFolders.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <limits>
#include <optional>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

QString AtomicFile::write(const QString& path, const QByteArray& bytes, int mode) {
    return writePieces(path, QList<QByteArrayView>{QByteArrayView(bytes)}, mode);
}

QString AtomicFile::writePieces(const QString& path, const QList<QByteArrayView>& pieces, int mode) {
    const QFileInfo info(path);
    if (!AppFolders::makeFolders(info.absolutePath()))
        return QStringLiteral("cannot create the folder %1").arg(info.absolutePath());
    return writePiecesAt(AT_FDCWD, info.absoluteFilePath(), pieces, mode);
}

QString AtomicFile::writeAt(int folder, const QString& name, const QByteArray& bytes, int mode) {
    return writePiecesAt(folder, name, QList<QByteArrayView>{QByteArrayView(bytes)}, mode);
}

QString AtomicFile::writePiecesAt(int folder, const QString& name, const QList<QByteArrayView>& pieces, int mode) {
    // Write through a descriptor we open ourselves so the mode is right from the first byte.
    const QByteArray target = QFile::encodeName(name);
    static std::atomic<quint64> counter{0};
    const QByteArray temp = target + ".tmp-" + QByteArray::number(::getpid()) + "-" + QByteArray::number(++counter);
    // A new file of our own: never one someone placed (or linked) at that name beforehand.
    const int fd = ::openat(folder, temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return QStringLiteral("cannot create %1").arg(QString::fromLocal8Bit(temp));
    ::fchmod(fd, mode);
    auto fail = [&](const QString& why) {
        ::close(fd);
        ::unlinkat(folder, temp.constData(), 0);
        return why;
    };
    // Up to this many pieces go to the kernel in one call; a short write resumes where it stopped.
    constexpr qsizetype kBatch = 512;
    std::vector<iovec> vectors;
    for (qsizetype first = 0; first < pieces.size(); first += kBatch) {
        vectors.clear();
        for (qsizetype i = first; i < std::min(pieces.size(), first + kBatch); ++i)
            if (!pieces[i].isEmpty())
                vectors.push_back({const_cast<char*>(pieces[i].constData()), size_t(pieces[i].size())});
        size_t at = 0;
        while (at < vectors.size()) {
            const ssize_t n = ::writev(fd, vectors.data() + at, int(vectors.size() - at));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return fail(QStringLiteral("cannot write %1").arg(name));
            size_t left = size_t(n);
            while (at < vectors.size() && left >= vectors[at].iov_len) left -= vectors[at++].iov_len;
            if (left > 0) {
                vectors[at].iov_base = static_cast<char*>(vectors[at].iov_base) + left;
                vectors[at].iov_len -= left;
            }
        }
    }
    if (::fsync(fd) != 0) return fail(QStringLiteral("cannot flush %1").arg(name));
    if (::close(fd) != 0) {
        ::unlinkat(folder, temp.constData(), 0);
        return QStringLiteral("cannot flush %1").arg(name);
    }
    if (::renameat(folder, temp.constData(), folder, target.constData()) != 0) {
        ::unlinkat(folder, temp.constData(), 0);
        return QStringLiteral("cannot replace %1").arg(name);
    }
    return {};
}

namespace {

// Whether a process of this user runs under the id: one of another user's, or none at all, cannot
// be a writer of ours. A zombie still counts as running until it is reaped.
bool ownProcessRuns(qint64 pid) {
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return false;
    return ::kill(pid_t(pid), 0) == 0;
}

// The writer's process id in "<target>.tmp-<pid>-<n>"; nothing for any other name.
std::optional<qint64> tempWriter(const QByteArray& entry, const QByteArray& target) {
    const QByteArray prefix = target + ".tmp-";
    if (!entry.startsWith(prefix)) return std::nullopt;
    const QList<QByteArray> parts = entry.mid(prefix.size()).split('-');
    if (parts.size() != 2) return std::nullopt;
    for (const QByteArray& part : parts)
        if (part.isEmpty() || part.size() > 19 || !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
    return parts[0].toLongLong();
}

}  // namespace

AtomicFile::Leftovers AtomicFile::removeLeftovers(const QString& path) {
    Leftovers removed;
    const QFileInfo info(path);
    const QByteArray target = QFile::encodeName(info.fileName());
    const int folder = ::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return removed;
    // The listing gets its own descriptor: closedir() closes it.
    DIR* dir = ::fdopendir(::dup(folder));
    if (dir) {
        while (const dirent* entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            const auto writer = tempWriter(name, target);
            if (!writer || ownProcessRuns(*writer)) continue;
            struct stat st {};
            if (::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
            if (::unlinkat(folder, name.constData(), 0) != 0) continue;
            ++removed.files;
            removed.bytes += st.st_size;
        }
        ::closedir(dir);
    }
    ::close(folder);
    return removed;
}

QString AtomicFile::leftoversNote(const QString& name, const Leftovers& leftovers) {
    if (leftovers.files == 0) return {};
    return QStringLiteral("Removed %1 temporary %2 of %3 (%4 bytes) left by writes that did not finish")
        .arg(leftovers.files)
        .arg(leftovers.files == 1 ? QStringLiteral("file") : QStringLiteral("files"), name)
        .arg(leftovers.bytes);
}

QByteArray AtomicFile::read(const QString& path, bool* ok) {
    bool readable = false;
    QByteArray bytes = readRegular(path, -1, &readable);
    if (ok) *ok = readable;
    return bytes;
}

namespace {

// A buffer of many megabytes filled at once is faulted in far faster in huge pages.
void adviseHugePages(char* data, qsizetype size) {
    constexpr quintptr kHuge = quintptr(2) << 20;
    if (size < qsizetype(4 * kHuge)) return;
    const quintptr begin = (quintptr(data) + kHuge - 1) & ~(kHuge - 1);
    const quintptr end = (quintptr(data) + quintptr(size)) & ~(kHuge - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace

QByteArray AtomicFile::readRegular(const QString& path, qint64 maxBytes, bool* ok) {
    *ok = false;
    // Non-blocking, so a FIFO or device at the name cannot hang the caller; only a regular file is read.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return {};
    return readOpened(fd, maxBytes, ok);
}

QByteArray AtomicFile::readRegularAt(int folder, const QString& name, qint64 maxBytes, bool* ok) {
    *ok = false;
    const int fd = ::openat(folder, QFile::encodeName(name).constData(),
                            O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return {};
    return readOpened(fd, maxBytes, ok);
}

QByteArray AtomicFile::readOpened(int fd, qint64 maxBytes, bool* ok) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || (maxBytes >= 0 && info.st_size > maxBytes)) {
        ::close(fd);
        return {};
    }
    // Read straight into the array, sized by the file, so a file of tens of megabytes is copied once.
    QByteArray bytes;
    qsizetype used = 0;
    bytes.resize(qsizetype(info.st_size) + 1);
    adviseHugePages(bytes.data(), bytes.size());
    for (;;) {
        if (used == bytes.size()) bytes.resize(bytes.size() + std::max<qsizetype>(bytes.size() / 2, 65536));
        const ssize_t n = ::read(fd, bytes.data() + used, size_t(bytes.size() - used));
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return {};
        }
        used += n;
        if (maxBytes >= 0 && used > maxBytes) {  // grew while being read
            ::close(fd);
            return {};
        }
    }
    if (used == 0) bytes = QByteArray();  // an empty file reads as before: a null array
    else bytes.truncate(used);
    ::close(fd);
    *ok = true;
    return bytes;
}

QString AtomicFile::writeAside(const QString& copyPath, const QByteArray& bytes) {
    const QFileInfo plain(copyPath);
    QString target = copyPath;
    if (plain.exists() && plain.isFile()) {
        QString base = copyPath;
        if (base.endsWith(QLatin1String(".json"))) base.chop(5);
        const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
        target = base + QLatin1Char('-') + stamp + QStringLiteral(".json");
        for (int n = 2; QFileInfo::exists(target); ++n)
            target = base + QLatin1Char('-') + stamp + QLatin1Char('-') + QString::number(n) + QStringLiteral(".json");
    }
    return write(target, bytes).isEmpty() ? target : QString();
}
