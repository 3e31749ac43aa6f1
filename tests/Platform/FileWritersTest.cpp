// Files held open for writing, found through /proc: by this process and by a child, by their
// access mode, and by the very file (not one of the same name elsewhere).
#include "Base/AtomicFile.h"
#include "Platform/FileWriters.h"
#include "Platform/FolderHandle.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class FileWritersTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QDir().mkpath(at(QStringLiteral("box"))));
        ASSERT_TRUE(QDir().mkpath(at(QStringLiteral("other"))));
        FolderHandle::Failure failure;
        box = FolderHandle::open(at(QStringLiteral("box")), &failure);
        ASSERT_TRUE(box.isValid());
    }
    QString at(const QString& name) const { return QDir(dir.path()).filePath(name); }
    FileWriters::File file(const QString& name) {
        const auto info = box.status(name);
        EXPECT_TRUE(info.has_value()) << name.toStdString();
        return info ? FileWriters::File{name, info->st_dev, info->st_ino} : FileWriters::File{name};
    }
    QSet<QString> held(const QStringList& names) {
        QList<FileWriters::File> files;
        for (const QString& name : names) files << file(name);
        return FileWriters::heldOpen(box, files);
    }

    QTemporaryDir dir;
    FolderHandle box;
};

}  // namespace

TEST_F(FileWritersTest, OnlyDescriptorsOpenForWritingCount) {
    struct Case {
        const char* name;
        int flags;  // -1: not opened at all
        bool held;
    };
    const Case cases[] = {
        {"closed.txt", -1, false},
        {"reading.txt", O_RDONLY, false},
        {"writing.txt", O_WRONLY, true},
        {"appending.txt", O_WRONLY | O_APPEND, true},
        {"both.txt", O_RDWR, true},
    };
    std::vector<int> fds;
    QStringList names;
    for (const Case& c : cases) {
        const QString name = QString::fromLatin1(c.name);
        names << name;
        ASSERT_TRUE(box.write(name, "x").isEmpty());
        if (c.flags >= 0) fds.push_back(::open(QFile::encodeName(at(QStringLiteral("box/") + name)).constData(), c.flags | O_CLOEXEC));
    }
    // The same name in another folder, open for writing, is another file.
    ASSERT_TRUE(AtomicFile::write(at(QStringLiteral("other/closed.txt")), "x").isEmpty());
    fds.push_back(::open(QFile::encodeName(at(QStringLiteral("other/closed.txt"))).constData(), O_WRONLY | O_CLOEXEC));
    for (int fd : fds) ASSERT_GE(fd, 0);

    const QSet<QString> found = held(names);
    for (const Case& c : cases) EXPECT_EQ(found.contains(QString::fromLatin1(c.name)), c.held) << c.name;
    for (int fd : fds) ::close(fd);
    EXPECT_TRUE(held(names).isEmpty()) << "all closed";
}

TEST_F(FileWritersTest, AChildProcessWritingIsSeenUntilItCloses) {
    ASSERT_TRUE(box.write(QStringLiteral("child.txt"), "").isEmpty());
    QProcess child;
    child.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exec 3>>\"$1\"; echo ready; read go"),
                                            QStringLiteral("sh"), at(QStringLiteral("box/child.txt"))});
    ASSERT_TRUE(child.waitForStarted(10000));
    ASSERT_TRUE(child.waitForReadyRead(10000));
    ASSERT_EQ(child.readAllStandardOutput(), QByteArray("ready\n"));
    EXPECT_EQ(held({QStringLiteral("child.txt")}), QSet<QString>{QStringLiteral("child.txt")});
    child.write("go\n");
    child.closeWriteChannel();
    ASSERT_TRUE(child.waitForFinished(10000));
    EXPECT_TRUE(held({QStringLiteral("child.txt")}).isEmpty());
}
