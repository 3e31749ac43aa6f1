#include "Platform/FileWriters.h"

#include "Platform/FolderHandle.h"

#include <QByteArray>
#include <QFile>
#include <QHash>

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isProcessID(const char* name) {
    if (!*name) return false;
    for (const char* c = name; *c; ++c)
        if (*c < '0' || *c > '9') return false;
    return true;
}

// Whether the descriptor's "flags:" line in fdinfo (octal) has write access.
bool isOpenForWriting(int fdinfo, const char* fd) {
    const int file = ::openat(fdinfo, fd, O_RDONLY | O_CLOEXEC);
    if (file < 0) return false;
    char buffer[512];
    ssize_t n;
    do n = ::read(file, buffer, sizeof buffer - 1);
    while (n < 0 && errno == EINTR);
    ::close(file);
    if (n <= 0) return false;
    const QByteArray text(buffer, n);
    const qsizetype at = text.indexOf("flags:");
    if (at < 0) return false;
    qsizetype end = text.indexOf('\n', at);
    if (end < 0) end = text.size();
    bool ok = false;
    const int flags = text.mid(at + 6, end - at - 6).trimmed().toInt(&ok, 8);
    if (!ok) return false;
    const int mode = flags & O_ACCMODE;
    return mode == O_WRONLY || mode == O_RDWR;
}

// Opens a folder below /proc/<pid>; -1 when it cannot be read.
int openFolder(int proc, const QByteArray& path) {
    return ::openat(proc, path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace

QSet<QString> FileWriters::heldOpen(const FolderHandle& folder, const QList<File>& files) {
    QSet<QString> held;
    if (files.isEmpty()) return held;
    const QString real = folder.realPath();
    if (real.isEmpty()) return held;
    // A descriptor's link names the path as the kernel sees it, so the folder's real path is the
    // cheap first test; the device and inode then settle it.
    const QByteArray prefix = QFile::encodeName(real) + '/';
    QHash<QByteArray, File> byPath;
    for (const File& file : files) byPath.insert(prefix + QFile::encodeName(file.name), file);

    const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0) return held;
    DIR* processes = ::fdopendir(proc);
    if (!processes) {
        ::close(proc);
        return held;
    }
    const uid_t me = ::geteuid();
    while (const dirent* process = ::readdir(processes)) {
        if (!isProcessID(process->d_name)) continue;
        struct stat owner {};
        if (::fstatat(proc, process->d_name, &owner, 0) != 0 || owner.st_uid != me) continue;
        const QByteArray pid(process->d_name);
        const int fds = openFolder(proc, pid + "/fd");
        if (fds < 0) continue;
        const int fdinfo = openFolder(proc, pid + "/fdinfo");
        DIR* list = fdinfo < 0 ? nullptr : ::fdopendir(fds);
        if (!list) {
            ::close(fds);
            if (fdinfo >= 0) ::close(fdinfo);
            continue;
        }
        while (const dirent* fd = ::readdir(list)) {
            if (!isProcessID(fd->d_name)) continue;
            char target[4096];
            const ssize_t n = ::readlinkat(fds, fd->d_name, target, sizeof target);
            if (n <= 0 || size_t(n) >= sizeof target) continue;
            const auto file = byPath.constFind(QByteArray(target, n));
            if (file == byPath.constEnd() || held.contains(file->name)) continue;
            if (!isOpenForWriting(fdinfo, fd->d_name)) continue;
            struct stat info {};
            if (::fstatat(fds, fd->d_name, &info, 0) != 0) continue;
            if (info.st_dev == file->device && info.st_ino == file->inode) held.insert(file->name);
        }
        ::closedir(list);
        ::close(fdinfo);
        if (held.size() == byPath.size()) break;
    }
    ::closedir(processes);
    return held;
}
