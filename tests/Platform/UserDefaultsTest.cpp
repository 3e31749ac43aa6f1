#include "Platform/UserDefaults.h"
#include "Base/AtomicFile.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

TEST(UserDefaults, KeepsEveryTypeAcrossAReload) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("defaults.json"));
    {
        UserDefaults d(path);
        d.set(QStringLiteral("s"), QStringLiteral("text"));
        d.set(QStringLiteral("i"), 42);
        d.set(QStringLiteral("r"), 2.0);
        d.set(QStringLiteral("b"), true);
        d.set(QStringLiteral("a"), QVariantList{QStringLiteral("x"), 1});
        d.set(QStringLiteral("m"), QVariantMap{{QStringLiteral("k"), QByteArray("\x00\x01", 2)}});
        d.set(QStringLiteral("data"), QByteArray("raw"));
    }
    UserDefaults d(path);
    EXPECT_EQ(d.value(QStringLiteral("s")).typeId(), QMetaType::QString);
    EXPECT_EQ(d.value(QStringLiteral("i")).typeId(), QMetaType::LongLong);
    EXPECT_EQ(d.value(QStringLiteral("r")).typeId(), QMetaType::Double);  // 2.0 stays a real
    EXPECT_EQ(d.value(QStringLiteral("b")).typeId(), QMetaType::Bool);
    EXPECT_EQ(d.integer(QStringLiteral("i")), 42);
    EXPECT_DOUBLE_EQ(d.real(QStringLiteral("r")), 2.0);
    EXPECT_EQ(d.array(QStringLiteral("a"))->size(), 2);
    EXPECT_EQ(d.dictionary(QStringLiteral("m"))->value(QStringLiteral("k")).toByteArray(), QByteArray("\x00\x01", 2));
    EXPECT_EQ(*d.data(QStringLiteral("data")), QByteArray("raw"));
    EXPECT_EQ(QFile(path).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
}

TEST(UserDefaults, TypedGettersConvertLikeTheDefaultsDatabase) {
    UserDefaults d;
    d.set(QStringLiteral("yes"), QStringLiteral("YES"));
    d.set(QStringLiteral("num"), QStringLiteral("7.9"));
    d.set(QStringLiteral("one"), 1);
    EXPECT_TRUE(d.boolean(QStringLiteral("yes")));
    EXPECT_TRUE(d.boolean(QStringLiteral("one")));
    EXPECT_FALSE(d.boolean(QStringLiteral("missing")));
    EXPECT_EQ(d.integer(QStringLiteral("num")), 7);
    EXPECT_DOUBLE_EQ(d.real(QStringLiteral("num")), 7.9);
    EXPECT_EQ(d.string(QStringLiteral("one")), QStringLiteral("1"));
    EXPECT_FALSE(d.string(QStringLiteral("missing")).has_value());
    EXPECT_FALSE(d.stringArray(QStringLiteral("one")).has_value());
}

TEST(UserDefaults, NotifiesChangesAndRemovals) {
    UserDefaults d;
    QSignalSpy spy(&d, &UserDefaults::valueChanged);
    d.set(QStringLiteral("k"), 1);
    d.remove(QStringLiteral("k"));
    d.remove(QStringLiteral("k"));  // nothing to remove: no signal
    ASSERT_EQ(spy.count(), 2);
    EXPECT_FALSE(d.contains(QStringLiteral("k")));
}

TEST(UserDefaults, UnreadableFileIsKeptAsideAndTheStoreStartsEmpty) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("defaults.json"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{not json");
    f.close();
    UserDefaults d(path);
    EXPECT_TRUE(d.keys().isEmpty());
    EXPECT_TRUE(QFile::exists(path + QStringLiteral(".corrupt.json")));
}

// Hostile or unopenable settings files never crash the start and are never saved over
// without a copy: nesting 20,000 deep reads as damaged and is set aside; a FIFO in the file's
// place is neither waited on nor replaced.
TEST(UserDefaults, HostileAndUnopenableFilesAreKeptAndNeverSavedOver) {
    QTemporaryDir dir;
    const QString deep = dir.filePath(QStringLiteral("deep.json"));
    const QByteArray nested = "{\"k\":" + QByteArray(20000, '[') + QByteArray(20000, ']') + "}";
    ASSERT_TRUE(AtomicFile::write(deep, nested).isEmpty());
    {
        UserDefaults d(deep);
        EXPECT_TRUE(d.keys().isEmpty());
        EXPECT_EQ(AtomicFile::read(deep + QStringLiteral(".corrupt.json")), nested);
        d.set(QStringLiteral("after"), true);  // the copy exists, so saving is allowed again
    }
    EXPECT_TRUE(UserDefaults(deep).boolean(QStringLiteral("after")));

    const QString fifo = dir.filePath(QStringLiteral("fifo.json"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    {
        UserDefaults d(fifo);
        EXPECT_TRUE(d.keys().isEmpty());
        d.set(QStringLiteral("k"), 1);
        EXPECT_EQ(d.integer(QStringLiteral("k")), 1);  // kept in memory for this session
    }
    EXPECT_FALSE(QFileInfo(fifo).isFile());
}
