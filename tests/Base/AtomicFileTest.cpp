#include "Base/AtomicFile.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A file written from pieces holds them in order, across the batches handed to the kernel
// and with empty pieces among them, and replaces what was there.
TEST(AtomicFile, PiecesAreWrittenInOrderAndReplaceTheFile) {
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("sub/file.json"));
    ASSERT_TRUE(AtomicFile::write(path, "old contents that are longer than nothing").isEmpty());
    struct Case {
        const char* name;
        int pieces;
    };
    for (const Case& c : {Case{"none", 0}, Case{"one", 1}, Case{"several batches", 1500}}) {
        QList<QByteArray> owned;
        QList<QByteArrayView> pieces;
        QByteArray expected;
        for (int i = 0; i < c.pieces; ++i) {
            owned.append(i % 7 == 3 ? QByteArray() : QByteArray::number(i) + (i % 2 ? "," : ""));
            expected += owned.last();
        }
        for (const QByteArray& piece : owned) pieces.append(piece);
        ASSERT_TRUE(AtomicFile::writePieces(path, pieces).isEmpty()) << c.name;
        bool ok = false;
        EXPECT_EQ(AtomicFile::read(path, &ok), expected) << c.name;
        EXPECT_TRUE(ok) << c.name;
        EXPECT_EQ(QDir(QDir(dir.path()).filePath(QStringLiteral("sub"))).entryList(QDir::Files).size(), 1)
            << c.name << ": no temporary file left";
    }
}
