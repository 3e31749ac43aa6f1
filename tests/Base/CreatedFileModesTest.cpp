#include "Platform/AppPaths.h"
#include "Base/AppFolders.h"
#include "Base/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <utility>
#include <vector>

namespace {

mode_t modeOf(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

enum class Helper { make, ensure };

struct FolderCase {
    const char* name;
    Helper helper;
    const char* existingFolder;  // made 0755 beforehand, or empty
    const char* existingFile;    // a plain file made beforehand, or empty
    const char* target;
    bool succeeds;
    // Each folder and the mode it has afterwards; 0 when it must not exist.
    std::vector<std::pair<const char*, mode_t>> modes;
};

}  // namespace

// The program's own folders and files are owner-only from the moment they exist, under the
// usual open umask: missing parents too, which a later chmod of the last folder never reached.
TEST(CreatedFileModes, OwnFoldersAndFilesAreOwnerOnlyUnderAnOpenUmask) {
    const mode_t umaskBefore = ::umask(022);
    const QByteArray dataHomeBefore = qgetenv("XDG_DATA_HOME");
    QTemporaryDir dir;
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("local/share"))));

    const QString clips = AppPaths::supportSubfolder(QStringLiteral("clips"));
    for (const QString& folder : {dir.filePath(QStringLiteral("local")), dir.filePath(QStringLiteral("local/share")),
                                  AppPaths::applicationSupport(), clips})
        EXPECT_EQ(modeOf(folder), 0700u) << folder.toStdString();

    const QString file = dir.filePath(QStringLiteral("own/nested/history.json"));
    ASSERT_EQ(AtomicFile::write(file, "[]"), QString());
    EXPECT_EQ(modeOf(dir.filePath(QStringLiteral("own"))), 0700u);
    EXPECT_EQ(modeOf(dir.filePath(QStringLiteral("own/nested"))), 0700u);
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("own/nested"))).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("history.json")});

    // A folder that is already there keeps its mode when only a file is written into it.
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("users"))));
    ASSERT_EQ(::chmod(QFile::encodeName(dir.filePath(QStringLiteral("users"))).constData(), 0755), 0);
    ASSERT_EQ(AtomicFile::write(dir.filePath(QStringLiteral("users/x.json")), "{}"), QString());
    EXPECT_EQ(modeOf(dir.filePath(QStringLiteral("users"))), 0755u);

    if (dataHomeBefore.isNull()) qunsetenv("XDG_DATA_HOME");
    else qputenv("XDG_DATA_HOME", dataHomeBefore);
    ::umask(umaskBefore);
}

// What either helper leaves on disk under an open umask: what it creates is owner-only from the
// start, an open folder that is already there is closed only by ensureFolder, and a file in the
// way is a failure, not a folder.
TEST(CreatedFileModes, FolderHelpersMakeOwnerOnlyFoldersAndRefuseFilesInTheWay) {
    const std::vector<FolderCase> cases = {
        {"missing parents", Helper::make, "", "", "a/b/c", true, {{"a", 0700}, {"a/b", 0700}, {"a/b/c", 0700}}},
        {"missing parents", Helper::ensure, "", "", "a/b/c", true, {{"a", 0700}, {"a/b", 0700}, {"a/b/c", 0700}}},
        {"open folder there", Helper::make, "open", "", "open", true, {{"open", 0755}}},
        {"open folder there", Helper::ensure, "open", "", "open", true, {{"open", 0700}}},
        {"open parent there", Helper::ensure, "open", "", "open/new", true, {{"open", 0755}, {"open/new", 0700}}},
        {"file at the target", Helper::make, "", "taken", "taken", false, {}},
        {"file at the target", Helper::ensure, "", "taken", "taken", false, {}},
        {"file as a parent", Helper::ensure, "", "taken", "taken/below", false, {{"taken/below", 0}}},
    };
    const mode_t umaskBefore = ::umask(022);
    for (const FolderCase& c : cases) {
        const std::string label = std::string(c.name) + (c.helper == Helper::make ? " (make)" : " (ensure)");
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        if (*c.existingFolder) {
            const QString folder = dir.filePath(QString::fromUtf8(c.existingFolder));
            ASSERT_TRUE(QDir().mkpath(folder));
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
        }
        if (*c.existingFile) {
            QFile file(dir.filePath(QString::fromUtf8(c.existingFile)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        const QString target = dir.filePath(QString::fromUtf8(c.target));
        const bool made = c.helper == Helper::make ? AppFolders::makeFolders(target) : AppFolders::ensureFolder(target);
        EXPECT_EQ(made, c.succeeds) << label;
        for (const auto& [folder, mode] : c.modes)
            EXPECT_EQ(modeOf(dir.filePath(QString::fromUtf8(folder))), mode) << label << ": " << folder;
    }
    ::umask(umaskBefore);
}
