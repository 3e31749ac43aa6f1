#include "Platform/Logger.h"

#include "Base/TextUtil.h"
#include "Platform/AppPaths.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QTextStream>

#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace {
struct LogState {
    QMutex mutex;
    QString path;
    QFile file;
    bool echo = true;
    QString sessionMarker;
};

LogState& state() {
    static LogState s;
    return s;
}

// Opens the file on first use and writes the marker that starts this session's lines.
void openIfNeeded(LogState& s) {
    if (s.file.isOpen()) return;
    if (s.path.isEmpty()) s.path = AppPaths::stateFolder() + QStringLiteral("/quillory.log");
    // Created owner-only by the call that creates it, and never through a link someone placed.
    const int fd = ::open(QFile::encodeName(s.path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    if (!s.file.open(fd, QIODevice::Append | QIODevice::Text, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return;
    }
    s.sessionMarker = QStringLiteral("--- session %1 pid %2 ---")
                          .arg(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs))
                          .arg(::getpid());
    s.file.write(s.sessionMarker.toUtf8() + '\n');
    s.file.flush();
}
}  // namespace

QString Logger::timeStamp(const QDateTime& time) {
    // Local time with its offset, so a reader can tell the moment whatever the zone.
    const int offset = time.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) + (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
           QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString Logger::sessionMarker() {
    LogState& s = state();
    QMutexLocker lock(&s.mutex);
    openIfNeeded(s);
    return s.sessionMarker;
}

Logger::Logger(QString category) : m_category(std::move(category)) {}

void Logger::info(const QString& message) const { write("info", message); }
void Logger::error(const QString& message) const { write("error", message); }

QString Logger::privateValue(const QString&) { return QStringLiteral("<private>"); }

void Logger::write(const char* level, const QString& message) const {
    // One line per message, whatever the message holds, and no control characters (C0 or C1): copied
    // text could otherwise send escape sequences to the terminal reading the log. A name from
    // elsewhere (a shared action's) shows its bidirectional controls as marks, so the line reads
    // in the order it was written.
    QString flat;
    flat.reserve(message.size());
    for (const QChar c : message) {
        const char16_t u = c.unicode();
        if (u == u'\n' || u == u'\r' || u == u'\t') flat.append(QLatin1Char(' '));
        else if (const QString mark = TextUtil::bidiControlMark(c); !mark.isEmpty()) flat.append(mark);
        // C1 controls (U+0080–U+009F, CSI among them) are read by terminals like C0 ones.
        else if (u >= 0x20 && !(u >= 0x7F && u <= 0x9F)) flat.append(c);
    }
    const QString line = QStringLiteral("%1 [%2:%3] %4: %5")
                             .arg(timeStamp(QDateTime::currentDateTime()),
                                  QLatin1String(kSubsystem), m_category, QLatin1String(level), flat);
    LogState& s = state();
    QMutexLocker lock(&s.mutex);
    openIfNeeded(s);
    const QByteArray bytes = line.toUtf8() + '\n';
    if (s.file.isOpen()) {
        s.file.write(bytes);
        s.file.flush();
    }
    if (s.echo) {
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
        std::fflush(stderr);
    }
}

QStringList Logger::sessionLines() {
    LogState& s = state();
    QMutexLocker lock(&s.mutex);
    openIfNeeded(s);
    QFile in(s.path);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    const QStringList all = QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const qsizetype start = all.lastIndexOf(s.sessionMarker);
    return start < 0 ? QStringList{} : all.mid(start + 1);
}

QString Logger::logFilePath() {
    LogState& s = state();
    QMutexLocker lock(&s.mutex);
    if (s.path.isEmpty()) s.path = AppPaths::stateFolder() + QStringLiteral("/quillory.log");
    return s.path;
}

void Logger::setLogFilePath(const QString& path) {
    LogState& s = state();
    QMutexLocker lock(&s.mutex);
    if (s.file.isOpen()) s.file.close();
    s.path = path;
}

void Logger::setEchoToStandardError(bool echo) {
    LogState& s = state();
    QMutexLocker lock(&s.mutex);
    s.echo = echo;
}
