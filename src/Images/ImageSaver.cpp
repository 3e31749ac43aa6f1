#include "Images/ImageSaver.h"

#include "Base/DatedFileName.h"

#include <QDir>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace ImageSaver {

namespace {

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Moves `from` to `to` unless something is there already; errno EEXIST when it is.
bool moveWithoutReplacing(const QByteArray& from, const QByteArray& to) {
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the no-replace move: a hard link fails on a taken name just as well.
    if (::link(from.constData(), to.constData()) != 0) return false;
    ::unlink(from.constData());
    return true;
}

// Writes all the bytes to a new hidden file in the folder; its path, or throws.
QByteArray writeTemporary(const QString& folder, const QByteArray& bytes) {
    const QByteArray path = QFile::encodeName(
        QDir(folder).filePath(QStringLiteral(".Clipboard Image %1.part").arg(QUuid::createUuid().toString(QUuid::Id128))));
    // 0666 under the user's umask: the ordinary permissions of a file the user makes.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) throw SaveError(systemError(errno));
    qsizetype written = 0;
    int failure = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0) {
            if (errno == EINTR) continue;
            failure = errno;
            break;
        }
        written += n;
    }
    if (failure == 0 && ::fsync(fd) != 0) failure = errno;
    if (::close(fd) != 0 && failure == 0) failure = errno;
    if (failure != 0) {
        ::unlink(path.constData());
        throw SaveError(systemError(failure));
    }
    return path;
}

}  // namespace

QString save(const ImageCopyEvent& image, const QString& folder) {
    const QString base = FileNamer::datedBase(QStringLiteral("Clipboard Image"), image.timestamp);
    const QByteArray temporary = writeTemporary(folder, image.pngData);
    const QDir dir(folder);
    for (int number = 1;; ++number) {
        const QString name = number == 1 ? base + QStringLiteral(".png")
                                         : QStringLiteral("%1 %2.png").arg(base).arg(number);
        const QString target = dir.filePath(name);
        if (moveWithoutReplacing(temporary, QFile::encodeName(target))) return target;
        if (errno == EEXIST) continue;
        const int failure = errno;
        ::unlink(temporary.constData());
        throw SaveError(systemError(failure));
    }
}

}  // namespace ImageSaver
