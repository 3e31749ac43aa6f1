#include "Platform/FolderHandle.h"

#include "Base/AtomicFile.h"

#include <QDir>
#include <QFile>

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

FolderHandle::FolderHandle(FolderHandle&& other) noexcept : m_fd(other.m_fd), m_path(std::move(other.m_path)) {
    other.m_fd = -1;
}

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = other.m_fd;
        m_path = std::move(other.m_path);
        other.m_fd = -1;
    }
    return *this;
}

FolderHandle::~FolderHandle() {
    if (m_fd >= 0) ::close(m_fd);
}

FolderHandle FolderHandle::open(const QString& path, Failure* failure) {
    return openAt(AT_FDCWD, path, path, failure);
}

FolderHandle FolderHandle::openChild(const QString& name, Failure* failure) const {
    return openAt(m_fd, name, filePath(name), failure);
}

FolderHandle FolderHandle::openAt(int parent, const QString& name, const QString& path, Failure* failure) {
    const QByteArray encoded = QFile::encodeName(name);
    const int fd = ::openat(parent, encoded.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // Only to say why: the open above is what refused.
        struct stat info {};
        if (::fstatat(parent, encoded.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            *failure = errno == ENOENT ? Failure::missing : Failure::unreadable;
        else if (S_ISLNK(info.st_mode)) *failure = Failure::link;
        else if (!S_ISDIR(info.st_mode)) *failure = Failure::notFolder;
        else *failure = Failure::unreadable;
        return {};
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        *failure = Failure::unreadable;
        return {};
    }
    if (info.st_uid != ::geteuid()) {
        ::close(fd);
        *failure = Failure::notOwned;
        return {};
    }
    *failure = Failure::none;
    return FolderHandle(fd, path);
}

bool FolderHandle::makeChild(const QString& name) const {
    const QByteArray encoded = QFile::encodeName(name);
    if (::mkdirat(m_fd, encoded.constData(), 0777) == 0) return true;
    struct stat info {};
    return errno == EEXIST && ::fstatat(m_fd, encoded.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISDIR(info.st_mode);
}

QString FolderHandle::filePath(const QString& name) const { return QDir(m_path).filePath(name); }

QString FolderHandle::realPath() const {
    if (m_fd < 0) return {};
    char target[4096];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(m_fd);
    const ssize_t n = ::readlink(link.constData(), target, sizeof target);
    if (n <= 0 || size_t(n) >= sizeof target) return {};
    return QFile::decodeName(QByteArray(target, n));
}

QStringList FolderHandle::entries(QList<QByteArray>* undecodable) const {
    QStringList names;
    if (m_fd < 0) return names;
    // The listing gets its own descriptor: closedir() closes it, and it starts at the beginning.
    const int fd = ::openat(m_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return names;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..") continue;
        const QString decoded = QFile::decodeName(name);
        if (undecodable && QFile::encodeName(decoded) != name) {
            undecodable->append(name);
            continue;
        }
        names << decoded;
    }
    ::closedir(dir);
    return names;
}

std::optional<struct stat> FolderHandle::status(const QString& name) const {
    struct stat info {};
    if (::fstatat(m_fd, QFile::encodeName(name).constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return info;
}

std::optional<QByteArray> FolderHandle::readRegular(const QString& name, qint64 maxBytes) const {
    bool ok = false;
    QByteArray bytes = AtomicFile::readRegularAt(m_fd, name, maxBytes, &ok);
    if (!ok) return std::nullopt;
    return bytes;
}

QString FolderHandle::write(const QString& name, const QByteArray& bytes) const {
    if (m_fd < 0) return QStringLiteral("the folder is not open");
    return AtomicFile::writeAt(m_fd, name, bytes);
}

bool FolderHandle::remove(const QString& name) const {
    return m_fd >= 0 && ::unlinkat(m_fd, QFile::encodeName(name).constData(), 0) == 0;
}
