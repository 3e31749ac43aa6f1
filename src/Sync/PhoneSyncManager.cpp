#include "Sync/PhoneSyncManager.h"

#include "Base/Windows1252.h"
#include "Base/Required.h"

#include "Platform/CloudFolder.h"
#include "Platform/FileWriters.h"
#include "Base/TextUtil.h"
#include "Platform/UserDefaults.h"
#include "Platform/Workspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringConverter>
#include <QStringDecoder>
#include <QUrl>

#include <algorithm>

#include <sys/stat.h>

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

double modificationSeconds(const struct stat& info) {
    return double(info.st_mtim.tv_sec) + double(info.st_mtim.tv_nsec) / 1e9;
}

// The same file with the same size and modification time.
bool looksTheSame(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// The shortest decimal form of a double, with ".0" on whole numbers.
QString shortestDecimal(double value) {
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) text += QStringLiteral(".0");
    return text;
}

// The de-duplication key of an inbox file: its name and its modification time.
QString ingestKey(const QString& name, const struct stat& info) {
    return name + QLatin1Char('#') + shortestDecimal(modificationSeconds(info));
}

// UTF-8, else UTF-16 or UTF-32 by its byte-order mark, else Windows-1252 (an older editor's
// 8-bit text); nothing only for a marked file that is not what its mark says.
std::optional<QString> decodeText(const QByteArray& bytes) {
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError()) return text;
    std::optional<QStringConverter::Encoding> marked;
    if (bytes.startsWith(QByteArray("\xFF\xFE\x00\x00", 4))) marked = QStringConverter::Utf32LE;
    else if (bytes.startsWith(QByteArray("\x00\x00\xFE\xFF", 4))) marked = QStringConverter::Utf32BE;
    else if (bytes.startsWith("\xFF\xFE")) marked = QStringConverter::Utf16LE;
    else if (bytes.startsWith("\xFE\xFF")) marked = QStringConverter::Utf16BE;
    if (!marked) return Windows1252::decode(bytes);
    QStringDecoder decoder(*marked, QStringConverter::Flag::Stateless);
    text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    return text;
}

}  // namespace

PhoneSyncManager::PhoneSyncManager(CloudFolder& cloud, Clock& clock, UserDefaults& defaults, Workspace& workspace,
                                   TextReceiver receiveText)
    : m_cloud(cloud),
      m_receiveText(std::move(receiveText)),
      m_clock(clock),
      m_defaults(defaults),
      m_workspace(workspace) {
    required(m_receiveText, "phone text receiver");
}

PhoneSyncManager::~PhoneSyncManager() = default;

UserDefaults& PhoneSyncManager::defaults() const { return m_defaults; }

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
    const bool run = defaults().boolean(kEnabledKey) && isAvailable();
    if (!run) stop();
    // Looked at afresh: the user may have put the folder right.
    if (!m_pollTimer) setProblem(std::nullopt);
    if (run) start();
}

void PhoneSyncManager::start() {
    if (m_pollTimer || !isAvailable()) return;
    if (ensureFolders().refused) return;
    m_pollTimer = m_clock.repeating(kPollSeconds, [this] { scanInbox(); });
    scanInbox();
    if (m_pollTimer) m_logger.info(QStringLiteral("Phone sync started"));
}

void PhoneSyncManager::stop() {
    if (!m_pollTimer) return;
    m_pollTimer.reset();
    m_logger.info(QStringLiteral("Phone sync stopped"));
}

void PhoneSyncManager::setProblem(const std::optional<QString>& problem) {
    if (problem == m_problem) return;
    m_problem = problem;
    if (problem) {
        m_logger.error(*problem);
        stop();
    }
    Q_EMIT problemChanged();
}

bool PhoneSyncManager::accept(FolderHandle::Failure failure, const QString& shownPath, const QString& name, bool make) {
    using Failure = FolderHandle::Failure;
    switch (failure) {
    case Failure::none:
        return true;
    case Failure::link:
        setProblem(QStringLiteral("Phone sync stopped because “%1” is a link to somewhere else.").arg(shownPath));
        return false;
    case Failure::notOwned:
        setProblem(QStringLiteral("Phone sync stopped because “%1” belongs to another user.").arg(shownPath));
        return false;
    case Failure::notFolder:
        if (make) m_logger.error(QStringLiteral("Couldn't create %1: a file of that name is in the way").arg(name));
        return false;
    case Failure::missing:
    case Failure::unreadable:
        if (make) m_logger.error(QStringLiteral("Couldn't create %1: the folder could not be made").arg(name));
        return false;
    }
    return false;
}

PhoneSyncManager::Folders PhoneSyncManager::openFolders(bool make) {
    Folders folders;
    const auto folder = syncFolder();
    if (!folder) return folders;
    const QString rootName = QFileInfo(*folder).fileName();
    const QString shownRoot = QStringLiteral("~/") + rootName;
    if (make) ::mkdir(QFile::encodeName(*folder).constData(), 0777);  // an existing one is no error
    FolderHandle::Failure failure = FolderHandle::Failure::none;
    folders.root = FolderHandle::open(*folder, &failure);
    if (!accept(failure, shownRoot, rootName, make)) {
        folders.refused = failure == FolderHandle::Failure::link || failure == FolderHandle::Failure::notOwned;
        return folders;
    }
    for (const auto& [handle, name] : {std::pair{&folders.inbox, kInboxName}, std::pair{&folders.outbox, kOutboxName}}) {
        if (make) folders.root.makeChild(name);
        *handle = folders.root.openChild(name, &failure);
        if (accept(failure, shownRoot + QLatin1Char('/') + name, name, make)) continue;
        if (failure == FolderHandle::Failure::link || failure == FolderHandle::Failure::notOwned) {
            folders.refused = true;
            return folders;
        }
    }
    return folders;
}

PhoneSyncManager::Folders PhoneSyncManager::ensureFolders() {
    Folders folders = openFolders(true);
    if (folders.root.isValid() && !folders.refused && !folders.root.status(kHelpFileName))
        m_cloud.write(folders.root, kHelpFileName, kHelpText.toUtf8());
    return folders;
}

bool PhoneSyncManager::hasSettled(const QString& name, const struct stat& info) {
    const QDateTime now = m_clock.now();
    const auto seen = m_sightings.find(name);
    if (seen == m_sightings.end() || !looksTheSame(seen->info, info)) {
        m_sightings.insert(name, {info, now});
        return false;
    }
    return seen->since.msecsTo(now) >= qint64(kSettleSeconds * 1000);
}

void PhoneSyncManager::scanInbox() {
    const Folders folders = openFolders(false);
    const FolderHandle& dir = folders.inbox;
    if (!dir.isValid()) return;
    QList<QByteArray> undecodable;
    const QStringList names = dir.entries(&undecodable);
    // A name that is not UTF-8 cannot be opened by a decoded name; the phone's user hears of it
    // like any other file left in the inbox, once.
    for (const QByteArray& raw : undecodable) {
        const QString key = QStringLiteral("#undecodable#") + QString::fromLatin1(raw.toHex());
        if (raw.startsWith('.') || m_refused.contains(key) || !isTextExtension(QFile::decodeName(raw))) continue;
        m_refused.insert(key);
        m_logger.info(QStringLiteral("Phone sync: left %1 in the inbox: its name is not valid UTF-8")
                          .arg(Logger::privateValue(QFile::decodeName(raw))));
    }
    // Files gone since the last scan need no watching.
    const QSet<QString> present(names.begin(), names.end());
    for (auto it = m_sightings.begin(); it != m_sightings.end();)
        it = present.contains(it.key()) ? std::next(it) : m_sightings.erase(it);
    QList<FileWriters::File> settled;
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
        const std::optional<struct stat> info = dir.status(name);
        if (info && S_ISDIR(info->st_mode)) continue;
        if (!isTextExtension(name)) continue;
        const QString key = info ? ingestKey(name, *info) : name + QStringLiteral("#0.0");
        if (m_ingested.contains(key) || m_refused.contains(key)) continue;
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
        // A file still being written is left for a later scan.
        if (!info || !hasSettled(name, *info)) continue;
        settled.append({name, info->st_dev, info->st_ino});
    }
    if (settled.isEmpty()) return;
    const QSet<QString> held = FileWriters::heldOpen(dir, settled);
    for (const FileWriters::File& file : settled) {
        if (held.contains(file.name)) {
            m_sightings[file.name].since = m_clock.now();  // settles anew once closed
            continue;
        }
        ingest(dir, file.name);
    }
}

void PhoneSyncManager::ingest(const FolderHandle& inbox, const QString& name) {
    const auto seen = m_sightings.constFind(name);
    if (seen == m_sightings.constEnd()) return;
    const struct stat settled = seen->info;
    const QString key = ingestKey(name, settled);
    const std::optional<QByteArray> bytes = inbox.readRegular(name, kMaxInboxBytes);
    if (!bytes) {
        leaveUnread(key, name);
        return;
    }
    // Changed between the look and the read: it settles anew before it is taken.
    const std::optional<struct stat> after = inbox.status(name);
    if (!after || !looksTheSame(*after, settled) || bytes->size() != settled.st_size) {
        m_sightings.remove(name);
        return;
    }
    const std::optional<QString> text = decodeText(*bytes);
    if (!text) {
        leaveUnread(key, name);
        return;
    }
    m_ingested.insert(key);
    m_sightings.remove(name);
    const QString trimmed = TextUtil::trimmedWhitespaceAndNewlines(*text);
    if (trimmed.isEmpty()) {
        m_cloud.remove(inbox, name);
        return;
    }
    m_logger.info(QStringLiteral("Received %1 chars from phone (%2)")
                      .arg(TextUtil::characterCount(trimmed))
                      .arg(Logger::privateValue(name)));
    // Handed on before the file goes, so a text nobody took is not lost.
    const bool kept = m_receiveText(trimmed);
    if (!kept) {
        m_logger.info(QStringLiteral("Phone sync: the received text was not kept; its file stays in the inbox"));
        return;
    }
    m_cloud.remove(inbox, name);
}

void PhoneSyncManager::leaveUnread(const QString& key, const QString& name) {
    // Not tried again every scan: the same file fails the same way. A rewritten one has a new key.
    m_refused.insert(key);
    m_sightings.remove(name);
    m_logger.info(QStringLiteral("Phone sync: left %1 in the inbox: it could not be read as text")
                      .arg(Logger::privateValue(name)));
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
    const Folders folders = ensureFolders();
    if (folders.refused) {
        m_logger.error(QStringLiteral("Publish to phone failed: %1").arg(m_problem.value_or(QString())));
        return;
    }
    const FolderHandle& outbox = folders.outbox;
    if (!outbox.isValid()) {
        m_logger.error(QStringLiteral("Publish to phone failed: the “%1” folder can’t be opened").arg(kOutboxName));
        return;
    }
    const QString base = resultBasename(actionTitle, trimmed, date);
    QString name = base + QStringLiteral(".txt");
    for (int n = 2; outbox.status(name); ++n) name = base + QStringLiteral(" %1.txt").arg(n);
    const QString failure = m_cloud.write(outbox, name, text.toUtf8());
    if (!failure.isEmpty()) {
        m_logger.error(QStringLiteral("Publish to phone failed: %1").arg(failure));
        return;
    }
    m_logger.info(QStringLiteral("Published %1 chars to phone (%2)").arg(TextUtil::characterCount(trimmed)).arg(actionTitle));
    pruneOutbox(outbox);
}

void PhoneSyncManager::pruneOutbox(const FolderHandle& outbox) {
    struct Entry {
        QString name;
        double modified;
    };
    std::vector<Entry> files;
    for (const QString& name : outbox.entries()) {
        if (name.startsWith(QLatin1Char('.'))) continue;
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        if (dot < 0 || name.mid(dot + 1).toLower() != QLatin1String("txt")) continue;
        const std::optional<struct stat> info = outbox.status(name);
        if (info && !S_ISREG(info->st_mode)) continue;
        files.push_back({name, info ? modificationSeconds(*info) : -1e300});
    }
    if (int(files.size()) <= kOutboxLimit) return;
    std::stable_sort(files.begin(), files.end(), [](const Entry& a, const Entry& b) { return a.modified < b.modified; });
    for (size_t i = 0; i < files.size() - kOutboxLimit; ++i) m_cloud.remove(outbox, files[i].name);
}

void PhoneSyncManager::openFolder() {
    ensureFolders();
    const auto folder = syncFolder();
    if (!folder) return;
    const QString failure = m_workspace.open(QUrl::fromLocalFile(*folder));
    if (!failure.isEmpty()) m_logger.error(QStringLiteral("Couldn't show the sync folder: %1").arg(failure));
}
