#include "Actions/ActionFileReader.h"

#include "Actions/ActionShare.h"

#include <QFile>
#include <QStringDecoder>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// At most `limit` bytes of a regular file; none for anything else or on a read error.
std::optional<QByteArray> readRegularFile(const QString& path, qint64 limit) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    QByteArray bytes;
    char chunk[16384];
    while (bytes.size() < limit) {
        const ssize_t n = ::read(fd, chunk, size_t(std::min<qint64>(qint64(sizeof chunk), limit - bytes.size())));
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        bytes.append(chunk, n);
    }
    ::close(fd);
    return bytes;
}

}  // namespace

std::optional<SharedAction> ActionFileReader::read(const QString& path) {
    // One byte more than a valid file may hold tells a full-size file from a short one.
    const std::optional<QByteArray> bytes = readRegularFile(path, kMaxBytes);
    if (!bytes || bytes->size() >= kMaxBytes) return std::nullopt;
    if (auto action = ActionShare::decode(*bytes)) return action;
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(*bytes);
    if (utf8.hasError()) return std::nullopt;
    return ActionShare::parse(text);
}
