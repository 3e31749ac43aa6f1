#include "Platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QString AtomicFile::write(const QString& path, const QByteArray& bytes, int mode) {
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath())) return QStringLiteral("cannot create the folder %1").arg(info.absolutePath());

    // Write through a descriptor we open ourselves so the mode is right from the first byte.
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    static std::atomic<quint64> counter{0};
    const QByteArray temp = target + ".tmp-" + QByteArray::number(::getpid()) + "-" + QByteArray::number(++counter);
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return QStringLiteral("cannot create %1").arg(QString::fromLocal8Bit(temp));
    ::fchmod(fd, mode);
    qint64 written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            ::unlink(temp.constData());
            return QStringLiteral("cannot write %1").arg(path);
        }
        written += n;
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        ::unlink(temp.constData());
        return QStringLiteral("cannot flush %1").arg(path);
    }
    if (::rename(temp.constData(), target.constData()) != 0) {
        ::unlink(temp.constData());
        return QStringLiteral("cannot replace %1").arg(path);
    }
    return {};
}

QByteArray AtomicFile::read(const QString& path, bool* ok) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (ok) *ok = false;
        return {};
    }
    if (ok) *ok = true;
    return file.readAll();
}
