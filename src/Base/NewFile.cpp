#include "Base/NewFile.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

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

int hardLink(int folder, const char* from, const char* to) { return ::linkat(folder, from, folder, to, 0); }

Written write(const QString& folder, const QByteArray& bytes, const std::function<QString(int n)>& nameAt,
              const LinkCall& link) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return {{}, errnoText()};
    Written written = writeAt(fd, folder, bytes, nameAt, link);
    ::close(fd);
    return written;
}

Written writeAt(int folder, const QString& folderPath, const QByteArray& bytes,
                const std::function<QString(int n)>& nameAt, const LinkCall& link) {
    const auto pathAt = [&](const QByteArray& name) { return QDir(folderPath).filePath(QFile::decodeName(name)); };
    constexpr int kCreate = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    // A hidden temporary name of our own, made exclusively, so nothing else is ever opened by it.
    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = ".quillory-new-" + QByteArray::number(QRandomGenerator::system()->generate64(), 36);
        fd = ::openat(folder, temp.constData(), kCreate, 0600);
        if (fd < 0 && errno != EEXIST) return {{}, errnoText()};
    }
    if (fd < 0) return {{}, errnoText()};
    auto fail = [&](const QString& why) -> Written {
        ::unlinkat(folder, temp.constData(), 0);
        return {{}, why};
    };
    ::fchmod(fd, defaultFileMode());
    if (const std::optional<QString> failed = writeAll(fd, bytes)) {
        ::close(fd);
        return fail(*failed);
    }
    if (::close(fd) != 0) return fail(errnoText());
    for (int n = 1;; ++n) {
        const QByteArray target = QFile::encodeName(nameAt(n));
        // linkat never follows a link at either name and never replaces what is there.
        if ((link ? link(folder, temp.constData(), target.constData()) : hardLink(folder, temp.constData(), target.constData())) == 0) {
            ::unlinkat(folder, temp.constData(), 0);
            return {pathAt(target), std::nullopt};
        }
        if (errno == EEXIST) continue;
        if (!noHardLinks(errno)) return fail(errnoText());
        // No hard links here: an exclusive create under the free name never replaces a file either.
        ::unlinkat(folder, temp.constData(), 0);
        for (int m = n;; ++m) {
            const QByteArray name = QFile::encodeName(nameAt(m));
            // 0666 under the user's umask, as the user's own programs create files.
            const int out = ::openat(folder, name.constData(), kCreate, 0666);
            if (out < 0 && errno == EEXIST) continue;
            if (out < 0) return {{}, errnoText()};
            std::optional<QString> failed = writeAll(out, bytes);
            if (::close(out) != 0 && !failed) failed = errnoText();
            if (failed) {
                ::unlinkat(folder, name.constData(), 0);
                return {{}, *failed};
            }
            return {pathAt(name), std::nullopt};
        }
    }
}

}  // namespace NewFile
