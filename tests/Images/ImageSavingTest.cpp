#include "Images/FolderResolver.h"
#include "Images/ImageSaver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <vector>

#include <csignal>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// A home with the well-known folders and a few of the user's own.
class FolderPhrases : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid() && outside.isValid() && temp.isValid());
        for (const char* folder : {"Downloads", "Desktop", "Documents", "Pictures", "Videos", "Music",
                                   "Projects/Tax Returns 2024", "Projects/Work", "Work Notes", "Library/Work", "Music/Worklists",
                                   ".hidden/secretstuff"})
            ASSERT_TRUE(QDir(home.path()).mkpath(folder));
        ASSERT_TRUE(QDir(outside.path()).mkpath("Elsewhere Archive"));
        ASSERT_TRUE(QFile::link(outside.path(), home.filePath("linked")));
        places.home = home.path();
        places.temp = temp.path();
        places.downloads = home.filePath("Downloads");
        places.desktop = home.filePath("Desktop");
        places.documents = home.filePath("Documents");
        places.pictures = home.filePath("Pictures");
        places.videos = home.filePath("Videos");
        places.music = home.filePath("Music");
    }
    std::optional<QString> resolve(const QString& phrase) { return FolderResolver::resolve(phrase, places); }

    QTemporaryDir home, outside, temp;
    FolderResolver::Places places;
};

}  // namespace

TEST_F(FolderPhrases, FindWellKnownFoldersPathsAndNames) {
    const std::vector<std::pair<QString, std::optional<QString>>> cases{
        {"Downloads", home.filePath("Downloads")},
        {"  into my downloads folder\n", home.filePath("Downloads")},
        {"download", home.filePath("Downloads")},
        {"photos", home.filePath("Pictures")},
        {"images", home.filePath("Pictures")},
        {"videos", home.filePath("Videos")},
        {"tmp dir", temp.path()},
        {"home", home.path()},
        {"apps", home.filePath("Applications")},  // given even though it does not exist
        {"~/Desktop", home.filePath("Desktop")},
        {"~", home.path()},
        {home.filePath("Projects"), home.filePath("Projects")},
        {"~/Nowhere", std::nullopt},           // no fall back to the name search
        {"/Downloads", std::nullopt},
        {"my folder", std::nullopt},           // only filler words
        {" -- ", std::nullopt},
        {"", std::nullopt},
        {"tax returns 2024", home.filePath("Projects/Tax Returns 2024")},  // second level
        {"work", home.filePath("Work Notes")},  // prefix at the first level beats the exact second-level "Work"
        {"library", std::nullopt},              // the home's Library is never searched
        {"secret stuff", std::nullopt},         // hidden folders are skipped
        {"elsewhere archive", std::nullopt},    // a link to a folder outside home is not followed
        {"nosuchfolder", std::nullopt},
    };
    for (const auto& [phrase, expected] : cases) EXPECT_EQ(resolve(phrase), expected) << phrase.toStdString();
}

TEST_F(FolderPhrases, ExactNameBeatsPrefixAndMissingRowsPassOver) {
    ASSERT_TRUE(QDir(home.path()).mkpath("Work"));
    EXPECT_EQ(resolve("work"), home.filePath("Work"));
    // Without a Pictures folder on this desktop, "pictures" is looked for by its name.
    places.pictures.reset();
    EXPECT_EQ(resolve("pictures"), home.filePath("Pictures"));
    places.downloads.reset();
    ASSERT_TRUE(QDir(home.filePath("Downloads")).removeRecursively());
    EXPECT_EQ(resolve("downloads"), std::nullopt);
    EXPECT_EQ(FolderResolver::compact(QStringLiteral("Project-Notes")), QStringLiteral("projectnotes"));
}

namespace {

ImageCopyEvent image(const QByteArray& bytes) {
    ImageCopyEvent event;
    event.pngData = bytes;
    event.timestamp = QDateTime(QDate(2025, 3, 1), QTime(9, 15, 2));  // local time
    return event;
}

QStringList visibleFiles(const QString& folder) { return QDir(folder).entryList(QDir::Files, QDir::Name); }

}  // namespace

TEST(ImageSaving, DatedNamesAreNumberedAndNeverReplaced) {
    QTemporaryDir folder;
    const QString first = ImageSaver::save(image("one"), folder.path());
    const QString second = ImageSaver::save(image("two"), folder.path());
    EXPECT_EQ(QFileInfo(first).fileName(), QStringLiteral("Clipboard Image 2025-03-01 at 09.15.02.png"));
    EXPECT_EQ(QFileInfo(second).fileName(), QStringLiteral("Clipboard Image 2025-03-01 at 09.15.02 2.png"));
    QFile f(first);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "one");
    // Only the two images are left: no temporary files.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    // Ordinary permissions, like any file the user makes.
    QFile reference(folder.filePath("reference"));
    ASSERT_TRUE(reference.open(QIODevice::WriteOnly));
    reference.close();
    EXPECT_EQ(QFileInfo(first).permissions(), QFileInfo(reference.fileName()).permissions());
}

TEST(ImageSaving, ConcurrentSavesInOneSecondAreAllKept) {
    QTemporaryDir folder;
    std::vector<QThread*> threads;
    for (int i = 0; i < 8; ++i)
        threads.push_back(QThread::create([&, i] { ImageSaver::save(image(QByteArray::number(i)), folder.path()); }));
    for (QThread* t : threads) t->start();
    for (QThread* t : threads) {
        t->wait();
        delete t;
    }
    const QStringList files = visibleFiles(folder.path());
    ASSERT_EQ(files.size(), 8);
    QSet<QByteArray> contents;
    for (const QString& name : files) {
        QFile f(QDir(folder.path()).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        contents.insert(f.readAll());
    }
    EXPECT_EQ(contents.size(), 8);
    EXPECT_TRUE(files.contains(QStringLiteral("Clipboard Image 2025-03-01 at 09.15.02 8.png")));
}

TEST(ImageSaving, FailedWritesThrowAndLeaveNothing) {
    QTemporaryDir folder;
    // A write that stops halfway (the file size limit) leaves neither the dated file nor a part.
    {
        struct rlimit old {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit tiny = old;
        tiny.rlim_cur = 100;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
        bool threw = false;
        try {
            ImageSaver::save(image(QByteArray(5000, 'x')), folder.path());
        } catch (const ImageSaver::SaveError& e) {
            threw = true;
            EXPECT_FALSE(e.message().isEmpty());
        }
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previousHandler);
        EXPECT_TRUE(threw);
        EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
    // A folder that is not there.
    EXPECT_THROW(ImageSaver::save(image("x"), folder.filePath("missing")), ImageSaver::SaveError);
    // A read-only folder (root writes anywhere, so only for an ordinary user).
    ASSERT_TRUE(QDir(folder.path()).mkdir("locked"));
    const QString locked = folder.filePath("locked");
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    if (::access(QFile::encodeName(locked).constData(), W_OK) != 0) {
        EXPECT_THROW(ImageSaver::save(image("x"), locked), ImageSaver::SaveError);
        EXPECT_TRUE(QDir(locked).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
}
