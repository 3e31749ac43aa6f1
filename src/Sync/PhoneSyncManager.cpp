#include "Sync/PhoneSyncManager.h"

#include "Platform/CloudFolder.h"
#include "Platform/TextUtil.h"
#include "Platform/UserDefaults.h"
#include "Platform/Workspace.h"

#include <QDir>
#include <QFile>
#include <QStringConverter>
#include <QStringDecoder>
#include <QUrl>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const QString PhoneSyncManager::kHelpText = QStringLiteral(
    "Quillory — iPhone sync\n"
    "======================\n"
    "\n"
    "This folder bridges your clipboard between this computer and your phone.\n"
    "It is a plain local folder: the folder-sync tool you pick (Syncthing, for\n"
    "example) carries it to the phone and back.\n"
    "\n"
    "• Send to Mac  — Drop text files here from your phone (save or share them\n"
    "  into this folder in your sync tool). Quillory runs your chosen action\n"
    "  on each and puts the result in \"From Mac\".\n"
    "\n"
    "• From Mac     — Action results from this computer land here as text files.\n"
    "  Open the newest one and copy it on your phone.\n"
    "\n"
    "Tip: Quillory reads text files only (.txt, .md, .csv, .json, .log and\n"
    "names without an extension), up to 1 MiB each, and only while phone sync\n"
    "is on in Settings → iPhone Sync.");

namespace {

const QString kEnabledKey = QStringLiteral("phoneSyncEnabled");

bool isTextExtension(const QString& name) {
    static const QSet<QString> extensions{QStringLiteral("txt"),  QStringLiteral("text"), QStringLiteral("md"),
                                          QStringLiteral("markdown"), QStringLiteral("csv"), QStringLiteral("json"),
                                          QStringLiteral("log"),  QString()};
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return extensions.contains(dot < 0 ? QString() : name.mid(dot + 1).toLower());
}

std::optional<struct stat> linkStatus(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return std::nullopt;
    return info;
}

double modificationSeconds(const struct stat& info) {
    return double(info.st_mtim.tv_sec) + double(info.st_mtim.tv_nsec) / 1e9;
}

// The shortest decimal form of a double, with ".0" on whole numbers.
QString shortestDecimal(double value) {
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) text += QStringLiteral(".0");
    return text;
}

// Reads a regular file without following a link and without waiting on a pipe; nothing when
// it is not one or cannot be read.
std::optional<QByteArray> readRegularFile(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > PhoneSyncManager::kMaxInboxBytes) {
        ::close(fd);
        return std::nullopt;
    }
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        bytes.append(buffer, n);
        if (bytes.size() > PhoneSyncManager::kMaxInboxBytes) {
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    return bytes;
}

// UTF-8, else UTF-16 or UTF-32 by its byte-order mark.
std::optional<QString> decodeText(const QByteArray& bytes) {
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError()) return text;
    std::optional<QStringConverter::Encoding> marked;
    if (bytes.startsWith(QByteArray("\xFF\xFE\x00\x00", 4))) marked = QStringConverter::Utf32LE;
    else if (bytes.startsWith(QByteArray("\x00\x00\xFE\xFF", 4))) marked = QStringConverter::Utf32BE;
    else if (bytes.startsWith("\xFF\xFE")) marked = QStringConverter::Utf16LE;
    else if (bytes.startsWith("\xFE\xFF")) marked = QStringConverter::Utf16BE;
    if (!marked) return std::nullopt;
    QStringDecoder decoder(*marked, QStringConverter::Flag::Stateless);
    text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    return text;
}

}  // namespace

PhoneSyncManager::PhoneSyncManager(CloudFolder* cloud, Clock* clock, UserDefaults* defaults, Workspace* workspace)
    : m_cloud(cloud ? *cloud : CloudFolder::shared()),
      m_clock(clock ? *clock : Clock::system()),
      m_defaults(defaults),
      m_workspace(workspace) {}

PhoneSyncManager::~PhoneSyncManager() = default;

UserDefaults& PhoneSyncManager::defaults() const { return m_defaults ? *m_defaults : UserDefaults::standard(); }

bool PhoneSyncManager::isAvailable() const { return m_cloud.syncFolder().has_value(); }
std::optional<QString> PhoneSyncManager::syncFolder() const { return m_cloud.syncFolder(); }

std::optional<QString> PhoneSyncManager::inboxPath() const {
    const auto folder = syncFolder();
    return folder ? std::optional<QString>(QDir(*folder).filePath(kInboxName)) : std::nullopt;
}

std::optional<QString> PhoneSyncManager::outboxPath() const {
    const auto folder = syncFolder();
    return folder ? std::optional<QString>(QDir(*folder).filePath(kOutboxName)) : std::nullopt;
}

void PhoneSyncManager::applyState() {
    if (defaults().boolean(kEnabledKey) && isAvailable()) start();
    else stop();
}

void PhoneSyncManager::start() {
    if (m_pollTimer || !isAvailable()) return;
    ensureFolders();
    m_pollTimer = m_clock.repeating(kPollSeconds, [this] { scanInbox(); });
    scanInbox();
    m_logger.info(QStringLiteral("Phone sync started"));
}

void PhoneSyncManager::stop() {
    if (!m_pollTimer) return;
    m_pollTimer.reset();
    m_logger.info(QStringLiteral("Phone sync stopped"));
}

void PhoneSyncManager::ensureFolders() {
    const auto folder = syncFolder();
    if (!folder) return;
    for (const QString& path : {*folder, *inboxPath(), *outboxPath()}) {
        if (QFileInfo(path).isDir()) continue;
        if (!QDir().mkpath(path)) {
            const QString reason = QFileInfo::exists(path) ? QStringLiteral("a file of that name is in the way")
                                                           : QStringLiteral("the folder could not be made");
            m_logger.error(QStringLiteral("Couldn't create %1: %2").arg(QFileInfo(path).fileName(), reason));
        }
    }
    const QString help = QDir(*folder).filePath(kHelpFileName);
    if (!linkStatus(help)) m_cloud.write(help, kHelpText.toUtf8());
}

void PhoneSyncManager::scanInbox() {
    const auto inbox = inboxPath();
    if (!inbox) return;
    const QDir dir(*inbox);
    if (!dir.exists()) return;
    const QStringList names =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString& name : names) {
        const QString path = dir.filePath(name);
        if (name.endsWith(QLatin1String(".icloud"))) {
            // A placeholder of a file not downloaded yet: ask for the file it stands for, when
            // that is a plain name inside the inbox.
            QString target = name.chopped(7);
            if (target.startsWith(QLatin1Char('.'))) target.remove(0, 1);
            if (!target.isEmpty() && target != QLatin1String(".") && target != QLatin1String("..") &&
                !target.contains(QLatin1Char('/')))
                m_cloud.startDownloading(dir.filePath(target));
            continue;
        }
        if (name.startsWith(QLatin1Char('.'))) continue;
        const std::optional<struct stat> info = linkStatus(path);
        if (info && S_ISDIR(info->st_mode)) continue;
        if (!isTextExtension(name)) continue;
        const QString key = name + QLatin1Char('#') + (info ? shortestDecimal(modificationSeconds(*info)) : QStringLiteral("0.0"));
        if (m_ingested.contains(key)) continue;
        if (info && !S_ISREG(info->st_mode)) {
            // Links, pipes and devices are not text the phone sent: they stay untouched.
            if (!m_refused.contains(key)) {
                m_refused.insert(key);
                m_logger.info(QStringLiteral("Phone sync: left %1 in the inbox: not a regular file")
                                  .arg(Logger::privateValue(name)));
            }
            continue;
        }
        if (info && info->st_size > kMaxInboxBytes) {
            if (!m_refused.contains(key)) {
                m_refused.insert(key);
                m_logger.info(QStringLiteral("Phone sync: left %1 in the inbox: larger than 1 MiB")
                                  .arg(Logger::privateValue(name)));
            }
            continue;
        }
        const CloudFolder::DownloadStatus status = m_cloud.downloadStatus(path);
        if (status == CloudFolder::DownloadStatus::notCurrent) {
            m_cloud.startDownloading(path);
            continue;
        }
        ingest(path, name, key);
    }
}

void PhoneSyncManager::ingest(const QString& path, const QString& name, const QString& key) {
    const std::optional<QByteArray> bytes = readRegularFile(path);
    if (!bytes) return;  // tried again at the next scan
    const std::optional<QString> text = decodeText(*bytes);
    if (!text) return;
    m_ingested.insert(key);
    const QString trimmed = TextUtil::trimmedWhitespaceAndNewlines(*text);
    if (trimmed.isEmpty()) {
        m_cloud.remove(path);
        return;
    }
    m_logger.info(QStringLiteral("Received %1 chars from phone (%2)")
                      .arg(TextUtil::characterCount(trimmed))
                      .arg(Logger::privateValue(name)));
    // Handed on before the file goes, so a text nobody took is not lost.
    const bool kept = onReceiveText && onReceiveText(trimmed);
    if (!kept) {
        m_logger.info(QStringLiteral("Phone sync: the received text was not kept; its file stays in the inbox"));
        return;
    }
    m_cloud.remove(path);
}

QString PhoneSyncManager::resultBasename(const QString& actionTitle, const QString& text, const QDateTime& date) {
    const QString stamp = date.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"));
    QString snippet = text;
    snippet.replace(QLatin1Char('\n'), QLatin1Char(' '));
    snippet = TextUtil::prefixCharacters(snippet, 40);
    QString name = stamp + QStringLiteral(" — ") + actionTitle + QStringLiteral(" — ") + snippet;
    for (QChar& c : name) {
        if (c.category() == QChar::Other_Control || QStringLiteral("/:\\?%*|\"<>").contains(c)) c = QLatin1Char(' ');
    }
    name = TextUtil::trimmedSpacesAndTabs(name);
    if (name.toUtf8().size() > kMaxNameBytes) {
        QString cut;
        qsizetype bytes = 0;
        for (const QString& character : TextUtil::characters(name)) {
            const qsizetype size = character.toUtf8().size();
            if (bytes + size > kMaxNameBytes) break;
            cut += character;
            bytes += size;
        }
        name = TextUtil::trimmedSpacesAndTabs(cut);
    }
    return name;
}

void PhoneSyncManager::publishResult(const QString& text, const QString& actionTitle, const QDateTime& date) {
    if (!defaults().boolean(kEnabledKey) || !isAvailable()) return;
    const QString trimmed = TextUtil::trimmedWhitespaceAndNewlines(text);
    if (trimmed.isEmpty()) return;
    ensureFolders();
    const QDir outbox(*outboxPath());
    const QString base = resultBasename(actionTitle, trimmed, date);
    QString path = outbox.filePath(base + QStringLiteral(".txt"));
    for (int n = 2; linkStatus(path); ++n) path = outbox.filePath(base + QStringLiteral(" %1.txt").arg(n));
    const QString failure = m_cloud.write(path, text.toUtf8());
    if (!failure.isEmpty()) {
        m_logger.error(QStringLiteral("Publish to phone failed: %1").arg(failure));
        return;
    }
    m_logger.info(QStringLiteral("Published %1 chars to phone (%2)").arg(TextUtil::characterCount(trimmed)).arg(actionTitle));
    pruneOutbox();
}

void PhoneSyncManager::pruneOutbox() {
    const auto outbox = outboxPath();
    if (!outbox) return;
    const QDir dir(*outbox);
    struct Entry {
        QString path;
        double modified;
    };
    std::vector<Entry> files;
    for (const QString& name : dir.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted)) {
        if (name.startsWith(QLatin1Char('.'))) continue;
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        if (dot < 0 || name.mid(dot + 1).toLower() != QLatin1String("txt")) continue;
        const QString path = dir.filePath(name);
        const std::optional<struct stat> info = linkStatus(path);
        if (info && !S_ISREG(info->st_mode)) continue;
        files.push_back({path, info ? modificationSeconds(*info) : -1e300});
    }
    if (int(files.size()) <= kOutboxLimit) return;
    std::stable_sort(files.begin(), files.end(), [](const Entry& a, const Entry& b) { return a.modified < b.modified; });
    for (size_t i = 0; i < files.size() - kOutboxLimit; ++i) m_cloud.remove(files[i].path);
}

void PhoneSyncManager::openFolder() {
    ensureFolders();
    const auto folder = syncFolder();
    if (!folder) return;
    Workspace& workspace = m_workspace ? *m_workspace : Workspace::shared();
    const QString failure = workspace.open(QUrl::fromLocalFile(*folder));
    if (!failure.isEmpty()) m_logger.error(QStringLiteral("Couldn't show the sync folder: %1").arg(failure));
}
