#include "Platform/AppPaths.h"
#include "Base/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

mode_t modeOf(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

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
