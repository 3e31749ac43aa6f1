#include "Base/NewFile.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace NewFile {

namespace {

mode_t defaultFileMode() {
    static const mode_t mode = [] {
        const mode_t mask = ::umask(022);
        ::umask(mask);
        return mode_t(0666 & ~mask);
    }();
    return mode;
}

QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

bool noHardLinks(int error) { return error == EPERM || error == EOPNOTSUPP || error == ENOTSUP || error == ENOSYS; }

}  // namespace

std::optional<QString> writeAll(int fd, const QByteArray& bytes) {
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errnoText();
        done += n;
    }
    if (::fsync(fd) != 0) return errnoText();
    return std::nullopt;
}

Written write(const QString& folder, const QByteArray& bytes, const std::function<QString(int n)>& nameAt,
              const LinkCall& link) {
    const auto pathAt = [&](int n) { return QDir(folder).filePath(nameAt(n)); };
    QByteArray temp = QFile::encodeName(folder + QStringLiteral("/.quillory-new-XXXXXX"));
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return {{}, errnoText()};
    auto fail = [&](const QString& why) -> Written {
        ::unlink(temp.constData());
        return {{}, why};
    };
    ::fchmod(fd, defaultFileMode());
    if (const std::optional<QString> failed = writeAll(fd, bytes)) {
        ::close(fd);
        return fail(*failed);
    }
    if (::close(fd) != 0) return fail(errnoText());
    for (int n = 1;; ++n) {
        const QString target = pathAt(n);
        const QByteArray native = QFile::encodeName(target);
        if ((link ? link(temp.constData(), native.constData()) : ::link(temp.constData(), native.constData())) == 0) {
            ::unlink(temp.constData());
            return {target, std::nullopt};
        }
        if (errno == EEXIST) continue;
        if (!noHardLinks(errno)) return fail(errnoText());
        // No hard links here: an exclusive create under the free name never replaces a file either.
        ::unlink(temp.constData());
        for (int m = n;; ++m) {
            const QString name = pathAt(m);
            // 0666 under the user's umask, as the user's own programs create files.
            const int out = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (out < 0 && errno == EEXIST) continue;
            if (out < 0) return {{}, errnoText()};
            std::optional<QString> failed = writeAll(out, bytes);
            if (::close(out) != 0 && !failed) failed = errnoText();
            if (failed) {
                ::unlink(QFile::encodeName(name).constData());
                return {{}, *failed};
            }
            return {name, std::nullopt};
        }
    }
}

}  // namespace NewFile
