// Folders opened without following links: what each kind of name gives, and that the file
// operations stay inside the folder that was opened.
#include "Base/AtomicFile.h"
#include "Platform/FolderHandle.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using Failure = FolderHandle::Failure;

class FolderHandleTest : public ::testing::Test {
protected:
    QString at(const QString& name) const { return QDir(dir.path()).filePath(name); }
    QTemporaryDir dir;
};

}  // namespace

TEST_F(FolderHandleTest, OnlyAFolderOfOurOwnOpensAndALinkNeverDoes) {
    ASSERT_TRUE(QDir().mkpath(at(QStringLiteral("real/inner"))));
    ASSERT_TRUE(QDir().mkpath(at(QStringLiteral("elsewhere"))));
    ASSERT_TRUE(AtomicFile::write(at(QStringLiteral("file")), "x").isEmpty());
    ASSERT_TRUE(QFile::link(at(QStringLiteral("elsewhere")), at(QStringLiteral("absolute"))));
    ASSERT_EQ(::symlink("elsewhere", QFile::encodeName(at(QStringLiteral("relative"))).constData()), 0);
    ASSERT_EQ(::symlink("real", QFile::encodeName(at(QStringLiteral("real/inner/up"))).constData()), 0);
    struct Case {
        const char* name;
        Failure failure;
    };
    const Case cases[] = {
        {"real", Failure::none},
        {"real/inner", Failure::none},  // a path: only its last part must be no link
        {"absolute", Failure::link},
        {"relative", Failure::link},
        {"real/inner/up", Failure::link},
        {"file", Failure::notFolder},
        {"missing", Failure::missing},
    };
    for (const Case& c : cases) {
        Failure failure = Failure::unreadable;
        const FolderHandle folder = FolderHandle::open(at(QString::fromLatin1(c.name)), &failure);
        EXPECT_EQ(failure, c.failure) << c.name;
        EXPECT_EQ(folder.isValid(), c.failure == Failure::none) << c.name;
    }

    Failure failure = Failure::unreadable;
    const FolderHandle root = FolderHandle::open(dir.path(), &failure);
    ASSERT_TRUE(root.isValid());
    for (const Case& c : cases) {
        if (QByteArray(c.name).contains('/')) continue;
        const FolderHandle child = root.openChild(QString::fromLatin1(c.name), &failure);
        EXPECT_EQ(failure, c.failure) << "child " << c.name;
        EXPECT_EQ(child.isValid(), c.failure == Failure::none) << "child " << c.name;
    }
    EXPECT_TRUE(root.makeChild(QStringLiteral("made")));
    EXPECT_TRUE(root.makeChild(QStringLiteral("made"))) << "an existing folder is no error";
    EXPECT_FALSE(root.makeChild(QStringLiteral("file")));
    EXPECT_TRUE(QFileInfo(at(QStringLiteral("made"))).isDir());
}

TEST_F(FolderHandleTest, AFolderOfAnotherUserIsRefused) {
    // As root a folder of ours is handed to "nobody"; otherwise the root folder is someone else's.
    QString foreign = QStringLiteral("/");
    if (::geteuid() == 0) {
        foreign = at(QStringLiteral("theirs"));
        ASSERT_TRUE(QDir().mkpath(foreign));
        ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
    }
    Failure failure = Failure::none;
    EXPECT_FALSE(FolderHandle::open(foreign, &failure).isValid());
    EXPECT_EQ(failure, Failure::notOwned);
}

TEST_F(FolderHandleTest, FilesAreReadWrittenAndRemovedInTheOpenedFolderEvenAfterItsPathMoves) {
    ASSERT_TRUE(QDir().mkpath(at(QStringLiteral("box"))));
    Failure failure = Failure::unreadable;
    const FolderHandle box = FolderHandle::open(at(QStringLiteral("box")), &failure);
    ASSERT_TRUE(box.isValid());
    ASSERT_TRUE(box.write(QStringLiteral("a.txt"), "first").isEmpty());
    EXPECT_EQ(box.entries(), QStringList{"a.txt"}) << "no temporary file is left";

    // The path now leads elsewhere; the handle still means the folder it opened.
    ASSERT_TRUE(QDir(dir.path()).rename(QStringLiteral("box"), QStringLiteral("moved")));
    ASSERT_TRUE(QDir().mkpath(at(QStringLiteral("box"))));
    ASSERT_TRUE(AtomicFile::write(at(QStringLiteral("box/a.txt")), "decoy").isEmpty());
    EXPECT_EQ(box.readRegular(QStringLiteral("a.txt"), 100), QByteArray("first"));
    EXPECT_EQ(box.realPath(), QFileInfo(at(QStringLiteral("moved"))).canonicalFilePath());
    EXPECT_TRUE(box.remove(QStringLiteral("a.txt")));
    EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("moved/a.txt"))));
    EXPECT_EQ(AtomicFile::read(at(QStringLiteral("box/a.txt"))), QByteArray("decoy"));

    // A link inside is neither read, nor written through, nor followed when removed.
    ASSERT_TRUE(AtomicFile::write(at(QStringLiteral("outside.txt")), "outside").isEmpty());
    ASSERT_TRUE(QFile::link(at(QStringLiteral("outside.txt")), at(QStringLiteral("moved/link.txt"))));
    EXPECT_FALSE(box.readRegular(QStringLiteral("link.txt"), 100));
    EXPECT_TRUE(S_ISLNK(box.status(QStringLiteral("link.txt"))->st_mode));
    EXPECT_TRUE(box.remove(QStringLiteral("link.txt")));
    EXPECT_EQ(AtomicFile::read(at(QStringLiteral("outside.txt"))), QByteArray("outside"));
    EXPECT_FALSE(box.readRegular(QStringLiteral("gone.txt"), 100));
    ASSERT_TRUE(box.write(QStringLiteral("big.txt"), QByteArray(200, 'x')).isEmpty());
    EXPECT_FALSE(box.readRegular(QStringLiteral("big.txt"), 100)) << "larger than asked";
}
