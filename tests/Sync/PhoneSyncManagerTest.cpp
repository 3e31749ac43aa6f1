#include "Sync/PhoneSyncManager.h"

#include "Base/AtomicFile.h"
#include "Platform/Logger.h"
#include "Base/TextUtil.h"
#include "Platform/UserDefaults.h"
#include "support/FakeCloudFolder.h"
#include "support/FakeWorkspace.h"
#include "support/ManualClock.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <iostream>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace {

void setModified(const QString& path, time_t seconds) {
    const struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
    ::utimes(QFile::encodeName(path).constData(), times);
}

int linesContaining(const QString& text) {
    int n = 0;
    for (const QString& line : Logger::sessionLines()) n += line.contains(text) ? 1 : 0;
    return n;
}

class PhoneSyncTest : public ::testing::Test {
protected:
    void SetUp() override {
        defaults.set(QStringLiteral("phoneSyncEnabled"), true);
    }
    QString sync() const { return QDir(home.path()).filePath(QStringLiteral("Quillory Sync")); }
    QString inbox(const QString& name = {}) const { return QDir(sync()).filePath(QStringLiteral("Send to Mac/") + name); }
    QString outbox(const QString& name = {}) const { return QDir(sync()).filePath(QStringLiteral("From Mac/") + name); }
    void drop(const QString& name, const QByteArray& bytes) { ASSERT_TRUE(AtomicFile::write(inbox(name), bytes).isEmpty()); }
    // A scan that sees the inbox, and one once what it saw has stayed the same long enough.
    void scanSettled() {
        manager.scanInbox();
        clock.advance(PhoneSyncManager::kSettleSeconds);
        manager.scanInbox();
    }
    QStringList outboxNames() const {
        QStringList names = QDir(outbox()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        return names;
    }
    static QDateTime localAt(int y, int mo, int d, int h, int mi, int s) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::systemTimeZone());
    }

    QTemporaryDir home;
    FakeCloudFolder cloud{home.path()};
    ManualClock clock;
    UserDefaults defaults;
    FakeWorkspace workspace;
    QStringList received;
    bool keep = true;
    PhoneSyncManager manager{cloud, clock, defaults, workspace, [this](const QString& text) {
                                 received << text;
                                 return keep;
                             }};
};

}  // namespace

TEST_F(PhoneSyncTest, FoldersAndTheHelpFileAreMadeOnlyWhenSyncStarts) {
    defaults.set(QStringLiteral("phoneSyncEnabled"), false);
    manager.applyState();
    EXPECT_FALSE(manager.isPolling());
    EXPECT_FALSE(QFileInfo::exists(sync()));
    const int stoppedLines = linesContaining(QStringLiteral("Phone sync stopped"));
    manager.stop();
    EXPECT_EQ(linesContaining(QStringLiteral("Phone sync stopped")), stoppedLines) << "stop without a timer logs nothing";

    defaults.set(QStringLiteral("phoneSyncEnabled"), true);
    manager.applyState();
    EXPECT_TRUE(manager.isPolling());
    EXPECT_TRUE(QFileInfo(inbox()).isDir());
    EXPECT_TRUE(QFileInfo(outbox()).isDir());
    const QString help = QDir(sync()).filePath(QStringLiteral("How to use Quillory Sync.txt"));
    EXPECT_EQ(AtomicFile::read(help), PhoneSyncManager::kHelpText.toUtf8());
    EXPECT_FALSE(PhoneSyncManager::kHelpText.contains(QStringLiteral("iCloud")));

    // Written only when missing.
    manager.stop();
    ASSERT_TRUE(AtomicFile::write(help, "mine").isEmpty());
    manager.applyState();
    EXPECT_EQ(AtomicFile::read(help), QByteArray("mine"));

    manager.openFolder();
    ASSERT_FALSE(workspace.opened.isEmpty());
    EXPECT_EQ(workspace.opened.last().first, QUrl::fromLocalFile(sync()));

    cloud.available = false;
    manager.applyState();
    EXPECT_FALSE(manager.isPolling());
}

// What the help file tells the user holds: each folder it names is one the program uses, each
// kind of file it names is taken, and the size it names is the inbox's limit.
TEST_F(PhoneSyncTest, TheHelpFileSaysWhatTheInboxDoes) {
    const QString& help = PhoneSyncManager::kHelpText;
    for (const QString& folder : {PhoneSyncManager::kInboxName, PhoneSyncManager::kOutboxName})
        EXPECT_TRUE(help.contains(QStringLiteral("\n• ") + folder + QLatin1Char(' '))) << folder.toStdString();
    EXPECT_TRUE(help.contains(QStringLiteral("names without an extension")));
    EXPECT_TRUE(help.contains(QStringLiteral("up to 1 MiB each")));
    QStringList kinds;
    const QString tip = help.mid(help.indexOf(QStringLiteral("Tip:")));
    for (auto it = QRegularExpression(QStringLiteral("\\.(\\w+)")).globalMatch(tip); it.hasNext();) kinds << it.next().captured(1);
    ASSERT_GE(kinds.size(), 4) << tip.toStdString();
    manager.applyState();
    for (const QString& kind : kinds) drop(QStringLiteral("named.") + kind, kind.toUtf8());
    drop(QStringLiteral("bare"), "bare");
    drop(QStringLiteral("limit.txt"), QByteArray(PhoneSyncManager::kMaxInboxBytes, 'a'));
    drop(QStringLiteral("over.txt"), QByteArray(PhoneSyncManager::kMaxInboxBytes + 1, 'a'));
    scanSettled();
    for (const QString& kind : kinds) EXPECT_TRUE(received.contains(kind)) << "." << kind.toStdString() << " was not taken";
    EXPECT_TRUE(received.contains(QStringLiteral("bare")));
    EXPECT_FALSE(QFileInfo::exists(inbox(QStringLiteral("limit.txt")))) << "1 MiB is taken";
    EXPECT_TRUE(QFileInfo::exists(inbox(QStringLiteral("over.txt")))) << "more than 1 MiB stays";
    EXPECT_EQ(PhoneSyncManager::kMaxInboxBytes, 1048576);
}

TEST_F(PhoneSyncTest, InboxFilesAreTakenByTheirKindAndOthersStay) {
    manager.applyState();
    const int receivedLines = linesContaining(QStringLiteral("Received 5 chars from phone (<private>)"));
    struct Case {
        const char* name;
        QByteArray bytes;
        std::optional<QString> handed;  // absent: nothing handed over
        bool stays;
    };
    QByteArray utf16 = QByteArray::fromHex("fffe");
    for (QChar c : QStringLiteral("grüße")) utf16 += QByteArray(reinterpret_cast<const char*>(&c), 2);
    const std::vector<Case> cases{
        {"note.txt", "  hello\n", QStringLiteral("hello"), false},
        {"blank.txt", "  \n\t \n", std::nullopt, false},
        {"notes.MD", "markdown", QStringLiteral("markdown"), false},
        {"data.JSON", "{\"a\":1}", QStringLiteral("{\"a\":1}"), false},
        {"README", "no extension", QStringLiteral("no extension"), false},
        {"wide.txt", utf16, QStringLiteral("grüße"), false},
        {"photo.jpg", "jpeg", std::nullopt, true},
        {".DS_Store", "finder", std::nullopt, true},
        // Neither UTF-8 nor marked: an 8-bit file, read as Windows-1252.
        {"latin.txt", QByteArray("\x93" "caf\xe9\x94 \x80" "5"), QStringLiteral("“café” €5"), false},
    };
    for (const Case& c : cases) drop(QString::fromLatin1(c.name), c.bytes);
    ASSERT_TRUE(QDir().mkpath(inbox(QStringLiteral("x.txt"))));
    scanSettled();
    for (const Case& c : cases) {
        const QString name = QString::fromLatin1(c.name);
        EXPECT_EQ(QFileInfo::exists(inbox(name)), c.stays) << c.name;
        if (c.handed) EXPECT_TRUE(received.contains(*c.handed)) << c.name;
    }
    EXPECT_EQ(received.size(), 6);
    EXPECT_TRUE(QFileInfo(inbox(QStringLiteral("x.txt"))).isDir());
    // "hello" and "grüße".
    EXPECT_EQ(linesContaining(QStringLiteral("Received 5 chars from phone (<private>)")) - receivedLines, 2);
    EXPECT_EQ(linesContaining(QStringLiteral("note.txt")), 0) << "the file name is private";
}

namespace {

// The body of the unreadable-file test, run in a process of its own as an ordinary user; its
// log lines go to standard error. 0 when every check held, else the number of the first that
// failed.
int unreadableFileRun() {
    char folderTemplate[] = "/tmp/quillory-phone-XXXXXX";
    if (!::mkdtemp(folderTemplate)) return 1;
    const QString home = QString::fromLocal8Bit(folderTemplate);
    FakeCloudFolder cloud{home};
    ManualClock clock;
    UserDefaults defaults;
    FakeWorkspace workspace;
    defaults.set(QStringLiteral("phoneSyncEnabled"), true);
    QStringList received;
    PhoneSyncManager manager{cloud, clock, defaults, workspace, [&received](const QString& text) {
                                 received << text;
                                 return true;
                             }};
    const auto inbox = [&home](const QString& name) { return home + QStringLiteral("/Quillory Sync/Send to Mac/") + name; };
    const auto scanSettled = [&] {
        manager.scanInbox();
        clock.advance(PhoneSyncManager::kSettleSeconds);
        manager.scanInbox();
    };
    int result = 0;
    const auto check = [&result](bool held, int number) {
        if (!held && result == 0) result = number;
    };
    manager.applyState();
    check(AtomicFile::write(inbox(QStringLiteral("locked.txt")), "locked").isEmpty(), 2);
    check(QFile::setPermissions(inbox(QStringLiteral("locked.txt")), QFileDevice::Permissions()), 3);
    check(!QFile(inbox(QStringLiteral("locked.txt"))).open(QIODevice::ReadOnly), 4);  // truly unreadable
    scanSettled();
    check(QFileInfo::exists(inbox(QStringLiteral("locked.txt"))), 5);
    check(received.isEmpty(), 6);
    // Later scans pass it by: a sentinel dropped after it is taken (the log line stays single).
    check(AtomicFile::write(inbox(QStringLiteral("sentinel.txt")), "sentinel").isEmpty(), 7);
    scanSettled();
    check(received == QStringList{QStringLiteral("sentinel")}, 8);
    // Rewritten and readable, it is read.
    check(QFile::setPermissions(inbox(QStringLiteral("locked.txt")), QFileDevice::ReadOwner | QFileDevice::WriteOwner), 9);
    check(AtomicFile::write(inbox(QStringLiteral("locked.txt")), "opened").isEmpty(), 10);
    setModified(inbox(QStringLiteral("locked.txt")), 1700000200);
    scanSettled();
    check(received.contains(QStringLiteral("opened")), 11);
    QDir(home).removeRecursively();
    return result;
}

}  // namespace

// The superuser reads any file, and CI runs as the superuser: the run drops to "nobody" in a
// child process, so an unreadable file is met there as a user meets it.
TEST_F(PhoneSyncTest, AFileThatCannotBeReadIsLoggedOnceAndLeftAlone) {
    int output[2];
    ASSERT_EQ(::pipe(output), 0);
    std::fflush(stderr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(output[1], STDERR_FILENO);
        Logger::setEchoToStandardError(true);
        ::close(output[0]);
        ::close(output[1]);
        if (::geteuid() == 0) {
            const struct passwd* nobody = ::getpwnam("nobody");
            if (!nobody || ::setgroups(0, nullptr) != 0 || ::setresgid(nobody->pw_gid, nobody->pw_gid, nobody->pw_gid) != 0 ||
                ::setresuid(nobody->pw_uid, nobody->pw_uid, nobody->pw_uid) != 0)
                ::_exit(100);
        }
        ::_exit(unreadableFileRun());
    }
    ::close(output[1]);
    QByteArray log;
    char buffer[4096];
    for (ssize_t n; (n = ::read(output[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        log.append(buffer, n);
    }
    ::close(output[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << log.constData();
    ASSERT_NE(WEXITSTATUS(status), 100) << "could not become the user nobody";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "check " << WEXITSTATUS(status) << " failed; log:\n" << log.constData();
    EXPECT_EQ(QString::fromUtf8(log).count(
                  QStringLiteral("Phone sync: left <private> in the inbox: it could not be read as text")),
              1)
        << log.constData();
}

TEST_F(PhoneSyncTest, ThePollTakesAFileAtTheFirstScanAfterItSettledAndReadsItOnceUntilItChanges) {
    manager.applyState();
    drop(QStringLiteral("later.txt"), "later");
    clock.advance(3.0);
    EXPECT_TRUE(received.isEmpty()) << "first seen: it may still be growing";
    clock.advance(2.9);
    EXPECT_TRUE(received.isEmpty());
    clock.advance(0.1);
    EXPECT_EQ(received, QStringList{"later"});

    // A file that cannot be deleted is handed over once, and again once modified.
    drop(QStringLiteral("stuck.txt"), "stuck");
    setModified(inbox(QStringLiteral("stuck.txt")), 1700000000);
    cloud.undeletable.insert(inbox(QStringLiteral("stuck.txt")));
    scanSettled();
    manager.scanInbox();
    EXPECT_EQ(received.count(QStringLiteral("stuck")), 1);
    EXPECT_TRUE(QFileInfo::exists(inbox(QStringLiteral("stuck.txt"))));
    setModified(inbox(QStringLiteral("stuck.txt")), 1700000100);
    scanSettled();
    EXPECT_EQ(received.count(QStringLiteral("stuck")), 2);

    manager.stop();
    drop(QStringLiteral("after.txt"), "after");
    clock.advance(10);
    EXPECT_FALSE(received.contains(QStringLiteral("after")));
}

TEST_F(PhoneSyncTest, ATextNobodyKeptStaysInTheInbox) {
    manager.applyState();
    keep = false;
    drop(QStringLiteral("kept.txt"), "not kept");
    scanSettled();
    manager.scanInbox();
    EXPECT_EQ(received, QStringList{"not kept"}) << "handed over once in this run";
    EXPECT_TRUE(QFileInfo::exists(inbox(QStringLiteral("kept.txt"))));
    EXPECT_GE(linesContaining(QStringLiteral("the received text was not kept; its file stays in the inbox")), 1);
}

TEST_F(PhoneSyncTest, PlaceholdersAskForTheirFileOnlyByAPlainNameInTheInbox) {
    manager.applyState();
    for (const char* name : {".note.txt.icloud", "....icloud", "..icloud", ".icloud"}) drop(QString::fromLatin1(name), "");
    manager.scanInbox();
    EXPECT_EQ(cloud.downloads, QStringList{inbox(QStringLiteral("note.txt"))});
    EXPECT_TRUE(received.isEmpty());

    drop(QStringLiteral("cloudy.txt"), "fetched");
    cloud.statuses[inbox(QStringLiteral("cloudy.txt"))] = CloudFolder::DownloadStatus::notCurrent;
    manager.scanInbox();
    EXPECT_TRUE(cloud.downloads.contains(inbox(QStringLiteral("cloudy.txt"))));
    EXPECT_TRUE(received.isEmpty());
    cloud.statuses[inbox(QStringLiteral("cloudy.txt"))] = CloudFolder::DownloadStatus::current;
    scanSettled();
    EXPECT_EQ(received, QStringList{"fetched"});
}

TEST_F(PhoneSyncTest, LinksPipesAndLargeFilesAreLeftUntouched) {
    manager.applyState();
    const QString outside = QDir(home.path()).filePath(QStringLiteral("secret.txt"));
    ASSERT_TRUE(AtomicFile::write(outside, "outside the folder").isEmpty());
    ASSERT_TRUE(QFile::link(outside, inbox(QStringLiteral("link.txt"))));
    ASSERT_EQ(::mkfifo(QFile::encodeName(inbox(QStringLiteral("x.txt"))).constData(), 0600), 0);
    drop(QStringLiteral("big.log"), QByteArray(2 * 1048576, 'a'));
    // A pipe opened for reading would block this scan until the test's time-out: it is never opened.
    scanSettled();
    manager.scanInbox();
    EXPECT_TRUE(received.isEmpty());
    EXPECT_TRUE(QFileInfo(inbox(QStringLiteral("link.txt"))).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(inbox(QStringLiteral("x.txt"))));
    EXPECT_TRUE(QFileInfo::exists(inbox(QStringLiteral("big.log"))));
    EXPECT_EQ(AtomicFile::read(outside), QByteArray("outside the folder"));
    EXPECT_GE(linesContaining(QStringLiteral("larger than 1 MiB")), 1);
}

// A file whose name is not UTF-8 (a sync tool can bring one from another system) cannot be
// opened by its decoded name: it stays where it is and is reported once, as other refused files are.
TEST_F(PhoneSyncTest, ANameThatIsNotUTF8IsLeftInTheInboxAndReportedOnce) {
    manager.applyState();
    const QByteArray raw = QFile::encodeName(inbox()) + "note-\xff\xfe.txt";
    const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "from the phone", 14), 14);
    ::close(fd);
    drop(QStringLiteral("plain.txt"), "a plain note");
    const QString said = QStringLiteral("Phone sync: left <private> in the inbox: its name is not valid UTF-8");
    const int before = linesContaining(said);
    scanSettled();
    manager.scanInbox();
    clock.advance(PhoneSyncManager::kSettleSeconds);
    manager.scanInbox();
    EXPECT_EQ(received, QStringList{QStringLiteral("a plain note")});
    struct stat info {};
    EXPECT_EQ(::stat(raw.constData(), &info), 0) << "the file was taken or deleted";
    EXPECT_EQ(linesContaining(said), before + 1);
}

TEST(PhoneSyncNames, ResultNamesAreStampTitleAndSnippetInAFileSystemSafeForm) {
    const QDateTime at(QDate(2025, 3, 7), QTime(14, 5, 9), QTimeZone::systemTimeZone());
    struct Case {
        QString title;
        QString text;
        QString expected;
    };
    const std::vector<Case> cases{
        {"Fix", "Hello world", "2025-03-07 14-05-09 — Fix — Hello world"},
        {"Fix", "a/b: c?", "2025-03-07 14-05-09 — Fix — a b  c"},
        {"Fix", "line one\nline two", "2025-03-07 14-05-09 — Fix — line one line two"},
        {"Fix", QString(49, QLatin1Char('x')), "2025-03-07 14-05-09 — Fix — " + QString(40, QLatin1Char('x'))},
        {"Tab\there", "x", "2025-03-07 14-05-09 — Tab here — x"},
        {"Fix", "*|\"<>%\\", "2025-03-07 14-05-09 — Fix —"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PhoneSyncManager::resultBasename(c.title, c.text, at), c.expected) << c.text.toStdString();

    const QString longTitle = QString(300, QChar(0x00E9));  // 600 bytes of "é"
    const QString cut = PhoneSyncManager::resultBasename(longTitle, QStringLiteral("x"), at);
    EXPECT_LE(cut.toUtf8().size(), 200);
    EXPECT_GT(cut.toUtf8().size(), 196);
    EXPECT_TRUE(cut.endsWith(QChar(0x00E9)));
}

TEST_F(PhoneSyncTest, PublishingWritesNumberedFilesKeepsTheNewestFiftyAndReportsFailures) {
    const QDateTime at = localAt(2025, 3, 7, 14, 5, 9);
    manager.publishResult(QStringLiteral("Hello world"), QStringLiteral("Fix"), at);
    manager.publishResult(QStringLiteral("Hello world"), QStringLiteral("Fix"), at);
    manager.publishResult(QStringLiteral("  \n"), QStringLiteral("Fix"), at);
    EXPECT_EQ(outboxNames(), (QStringList{"2025-03-07 14-05-09 — Fix — Hello world 2.txt",
                                          "2025-03-07 14-05-09 — Fix — Hello world.txt"}));
    EXPECT_EQ(AtomicFile::read(outbox(QStringLiteral("2025-03-07 14-05-09 — Fix — Hello world.txt"))),
              QByteArray("Hello world"));
    EXPECT_FALSE(manager.isPolling()) << "publishing needs no poll";

    // 51 ".txt" after a publish: the oldest goes; other files never do.
    for (int i = 0; i < 48; ++i) {
        const QString name = outbox(QStringLiteral("old %1.txt").arg(i, 2, 10, QLatin1Char('0')));
        ASSERT_TRUE(AtomicFile::write(name, "x").isEmpty());
        setModified(name, 1600000000 + i);
    }
    ASSERT_TRUE(AtomicFile::write(outbox(QStringLiteral("keep.md")), "x").isEmpty());
    setModified(outbox(QStringLiteral("keep.md")), 1000);
    manager.publishResult(QStringLiteral("newest"), QStringLiteral("Fix"), at);
    QStringList names = outboxNames();
    EXPECT_EQ(names.filter(QStringLiteral(".txt")).size(), 50);
    EXPECT_FALSE(names.contains(QStringLiteral("old 00.txt")));
    EXPECT_TRUE(names.contains(QStringLiteral("old 01.txt")));
    EXPECT_TRUE(names.contains(QStringLiteral("keep.md")));

    const int published = linesContaining(QStringLiteral("Published "));
    cloud.failWrites = QStringLiteral("disk full");
    manager.publishResult(QStringLiteral("lost"), QStringLiteral("Fix"), at);
    EXPECT_EQ(linesContaining(QStringLiteral("Publish to phone failed: disk full")), 1);
    EXPECT_EQ(linesContaining(QStringLiteral("Published ")), published);
    EXPECT_EQ(outboxNames(), names) << "no pruning after a failed write";

    cloud.failWrites.clear();
    defaults.set(QStringLiteral("phoneSyncEnabled"), false);
    manager.publishResult(QStringLiteral("off"), QStringLiteral("Fix"), at);
    EXPECT_EQ(outboxNames(), names);
}

namespace {

// Every entry below a folder, links not followed: its bytes and time, or where a link points;
// one line each.
std::string contentsBelow(const QString& folder) {
    QStringList out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        QString line = QDir(folder).relativeFilePath(path) + QStringLiteral(": ");
        if (info.isSymLink()) line += QStringLiteral("-> ") + info.symLinkTarget();
        else if (info.isFile())
            line += QString::fromUtf8(AtomicFile::read(path)) + QStringLiteral(" @") +
                    QString::number(info.lastModified().toSecsSinceEpoch());
        else line += QStringLiteral("folder");
        out << line;
    }
    out.sort();
    return out.join(QLatin1Char('\n')).toStdString();
}

QString lines(int from, int to) {
    QString text;
    for (int i = from; i <= to; ++i) text += QStringLiteral("line %1 of the note\n").arg(i);
    return text;
}

bool append(const QString& path, const QString& text) {
    QFile file(path);
    return file.open(QIODevice::Append) && file.write(text.toUtf8()) == text.toUtf8().size();
}

}  // namespace

TEST(PhoneSyncFolders, AFolderThatIsALinkOrAnotherUsersStopsSyncAndNothingBehindItIsReadOrDeleted) {
    enum class Kind { absoluteLink, relativeLink, otherUser };
    struct Case {
        QString folder;  // in the sync folder; empty: the sync folder itself
        Kind kind;
        bool whileRunning;  // made so after sync started
        QString problem;
    };
    const QString inboxLink = "Phone sync stopped because “~/Quillory Sync/Send to Mac” is a link to somewhere else.";
    const QString outboxLink = "Phone sync stopped because “~/Quillory Sync/From Mac” is a link to somewhere else.";
    const QString rootLink = "Phone sync stopped because “~/Quillory Sync” is a link to somewhere else.";
    const std::vector<Case> cases{
        {"Send to Mac", Kind::absoluteLink, false, inboxLink},
        {"Send to Mac", Kind::relativeLink, false, inboxLink},
        {"Send to Mac", Kind::absoluteLink, true, inboxLink},
        {"From Mac", Kind::absoluteLink, false, outboxLink},
        {"From Mac", Kind::relativeLink, true, outboxLink},
        {"", Kind::absoluteLink, false, rootLink},
        {"", Kind::relativeLink, true, rootLink},
        {"Send to Mac", Kind::otherUser, false,
         "Phone sync stopped because “~/Quillory Sync/Send to Mac” belongs to another user."},
        {"", Kind::otherUser, true, "Phone sync stopped because “~/Quillory Sync” belongs to another user."},
    };
    for (const Case& c : cases) {
        const std::string label = (c.folder.isEmpty() ? std::string("sync folder") : c.folder.toStdString()) +
                                  (c.kind == Kind::otherUser ? " of another user" : c.kind == Kind::relativeLink ? " relative link" : " link") +
                                  (c.whileRunning ? " while running" : "");
        if (c.kind == Kind::otherUser && ::geteuid() != 0) {
            // Only root can hand a folder to another user; FolderHandleTest covers the rule itself.
            std::cout << "[ SKIPPED  ] " << label << ": not root" << std::endl;
            continue;
        }
        QTemporaryDir home;
        FakeCloudFolder cloud{home.path()};
        ManualClock clock;
        UserDefaults defaults;
        defaults.set(QStringLiteral("phoneSyncEnabled"), true);
        FakeWorkspace workspace;
        QStringList received;
        PhoneSyncManager manager{cloud, clock, defaults, workspace, [&](const QString& text) {
                                     received << text;
                                     return true;
                                 }};
        int problemChanges = 0;
        QObject::connect(&manager, &PhoneSyncManager::problemChanged, [&] { ++problemChanges; });

        // An unrelated folder full of text files, laid out like the sync folder too.
        const QString elsewhere = QDir(home.path()).filePath(QStringLiteral("elsewhere"));
        for (const QString& sub : {QString(), QStringLiteral("Send to Mac/"), QStringLiteral("From Mac/")}) {
            ASSERT_TRUE(QDir().mkpath(elsewhere + QLatin1Char('/') + sub));
            for (int i = 0; i < 55; ++i) {
                const QString name = elsewhere + QLatin1Char('/') + sub + QStringLiteral("file %1.txt").arg(i);
                QFile file(name);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("mine " + QByteArray::number(i)) > 0);
                file.close();
                setModified(name, 1600000000 + i);
            }
        }
        const auto before = contentsBelow(elsewhere);

        const QString sync = QDir(home.path()).filePath(QStringLiteral("Quillory Sync"));
        const QString target = c.folder.isEmpty() ? sync : sync + QLatin1Char('/') + c.folder;
        const QString targetOfLink = c.folder.isEmpty() ? elsewhere : elsewhere + QLatin1Char('/') + c.folder;
        if (c.whileRunning) {
            manager.applyState();
            ASSERT_TRUE(manager.isPolling()) << label;
        } else {
            ASSERT_TRUE(QDir().mkpath(sync + QStringLiteral("/Send to Mac")));
            ASSERT_TRUE(QDir().mkpath(sync + QStringLiteral("/From Mac")));
        }
        if (c.kind == Kind::otherUser) {
            ASSERT_EQ(::chown(QFile::encodeName(target).constData(), 65534, 65534), 0) << label;
            // What is inside stays the test's to look at afterwards.
            ASSERT_TRUE(AtomicFile::write(target + QStringLiteral("/theirs.txt"), "theirs").isEmpty());
        } else {
            ASSERT_TRUE(QDir(target).removeRecursively()) << label;
            const QString relative = c.folder.isEmpty() ? QStringLiteral("elsewhere") : QStringLiteral("../elsewhere/") + c.folder;
            const QByteArray link = QFile::encodeName(c.kind == Kind::absoluteLink ? targetOfLink : relative);
            ASSERT_EQ(::symlink(link.constData(), QFile::encodeName(target).constData()), 0) << label;
            ASSERT_TRUE(QFileInfo(target).isDir()) << label << ": the link leads to the unrelated folder";
        }
        const std::string theirs = c.kind == Kind::otherUser ? contentsBelow(target) : std::string();

        manager.applyState();
        for (int i = 0; i < 3; ++i) clock.advance(PhoneSyncManager::kPollSeconds);
        manager.scanInbox();
        manager.publishResult(QStringLiteral("a result"), QStringLiteral("Fix"), clock.now());
        manager.openFolder();

        EXPECT_EQ(contentsBelow(elsewhere), before) << label;
        if (c.kind == Kind::otherUser) {
            EXPECT_EQ(contentsBelow(target), theirs) << label;
        }
        EXPECT_TRUE(received.isEmpty()) << label;
        EXPECT_FALSE(manager.isPolling()) << label;
        EXPECT_EQ(manager.problem().value_or(QString()), c.problem) << label;
        EXPECT_EQ(problemChanges, 1) << label;
        EXPECT_GE(linesContaining(c.problem), 1) << label;
        // Back to a folder of one's own: the next switch-on runs again.
        if (c.kind == Kind::otherUser) {
            ASSERT_EQ(::chown(QFile::encodeName(target).constData(), ::geteuid(), ::getegid()), 0) << label;
        } else {
            ASSERT_EQ(::unlink(QFile::encodeName(target).constData()), 0) << label;
        }
        manager.applyState();
        EXPECT_TRUE(manager.isPolling()) << label;
        EXPECT_FALSE(manager.problem()) << label;
        EXPECT_EQ(contentsBelow(elsewhere), before) << label;
    }
}

TEST_F(PhoneSyncTest, AFileGrowingWhileTheScanRunsIsTakenWholeOnceItHasSettled) {
    manager.applyState();
    const QString note = inbox(QStringLiteral("note.txt"));
    ASSERT_TRUE(append(note, lines(1, 40)));
    // The writer goes on in the middle of every second look at the file, when it has just
    // seemed settled, three times.
    int looks = 0, bursts = 0;
    cloud.onDownloadStatus = [&](const QString& path) {
        if (path != note || ++looks % 2 != 0 || bursts == 3) return;
        ++bursts;
        EXPECT_TRUE(append(note, lines(40 * bursts + 1, 40 * bursts + 40)));
    };
    for (int i = 0; i < 10 && received.isEmpty(); ++i) {
        clock.advance(PhoneSyncManager::kPollSeconds);
        if (bursts < 3) {
            EXPECT_TRUE(received.isEmpty()) << "taken while still growing, scan " << i;
        }
    }
    EXPECT_EQ(bursts, 3);
    EXPECT_EQ(received, QStringList{TextUtil::trimmedWhitespaceAndNewlines(lines(1, 160))}) << "whole, in one run";
    EXPECT_FALSE(QFileInfo::exists(note));
}

TEST_F(PhoneSyncTest, AFileAppendedInBurstsIsTakenOnceTwoSecondsPassWithoutAChange) {
    manager.applyState();
    const QString note = inbox(QStringLiteral("bursts.txt"));
    for (int burst = 0; burst < 4; ++burst) {
        ASSERT_TRUE(append(note, lines(40 * burst + 1, 40 * burst + 40)));
        manager.scanInbox();
        clock.advance(1.5);
        manager.scanInbox();
        EXPECT_TRUE(received.isEmpty()) << "burst " << burst;
    }
    clock.advance(0.5);
    manager.scanInbox();
    EXPECT_EQ(received, QStringList{TextUtil::trimmedWhitespaceAndNewlines(lines(1, 160))});
}

TEST_F(PhoneSyncTest, AFileHeldOpenForWritingIsLeftAloneUntilClosedAndStable) {
    manager.applyState();
    // By a descriptor of this process.
    const QString note = inbox(QStringLiteral("held.txt"));
    const int fd = ::open(QFile::encodeName(note).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const QByteArray first = lines(1, 80).toUtf8();
    ASSERT_EQ(::write(fd, first.constData(), size_t(first.size())), first.size());
    for (int i = 0; i < 4; ++i) clock.advance(PhoneSyncManager::kPollSeconds);
    EXPECT_TRUE(received.isEmpty()) << "unchanged for 12 s, but still open for writing";
    const QByteArray second = lines(81, 160).toUtf8();
    ASSERT_EQ(::write(fd, second.constData(), size_t(second.size())), second.size());
    ::close(fd);
    clock.advance(PhoneSyncManager::kPollSeconds);
    EXPECT_TRUE(received.isEmpty()) << "just changed";
    clock.advance(PhoneSyncManager::kPollSeconds);
    EXPECT_EQ(received, QStringList{TextUtil::trimmedWhitespaceAndNewlines(lines(1, 160))});

    // By another process.
    received.clear();
    const QString other = inbox(QStringLiteral("child.txt"));
    QProcess child;
    child.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), QStringLiteral("exec 3>>\"$1\"; echo first >&3; echo ready; read go; echo second >&3"),
                 QStringLiteral("sh"), other});
    ASSERT_TRUE(child.waitForStarted(10000));
    ASSERT_TRUE(child.waitForReadyRead(10000));
    for (int i = 0; i < 3; ++i) clock.advance(PhoneSyncManager::kPollSeconds);
    EXPECT_TRUE(received.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(other));
    child.write("go\n");
    child.closeWriteChannel();
    ASSERT_TRUE(child.waitForFinished(10000));
    for (int i = 0; i < 2; ++i) clock.advance(PhoneSyncManager::kPollSeconds);
    EXPECT_EQ(received, QStringList{"first\nsecond"});
}
