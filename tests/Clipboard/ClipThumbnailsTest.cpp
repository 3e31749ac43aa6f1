#include "Clipboard/ClipThumbnails.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

ClipItem imageClip(const QString& file) {
    ClipItem c;
    c.id = QUuid::createUuid();
    c.content = ClipItem::Content::image(file, {300, 200});
    return c;
}

TEST(ClipThumbnails, DecodesOncePerKeyAndRetriesAFileThatWasMissing) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("clips")));
    const ClipItem clip = imageClip(QStringLiteral("wide.png"));
    EXPECT_EQ(ClipThumbnails::key(clip, 128.7), clip.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral("#128"));

    // Not there yet: nothing, and nothing remembered.
    EXPECT_FALSE(ClipThumbnails::thumbnail(dir.path(), clip, 128));
    QImage source(300, 200, QImage::Format_RGB32);
    source.fill(Qt::darkCyan);
    ASSERT_TRUE(source.save(QDir(dir.path()).filePath(QStringLiteral("clips/wide.png"))));

    const int before = ClipThumbnails::decodeCount();
    const auto small = ClipThumbnails::thumbnail(dir.path(), clip, 128);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->size(), QSize(128, 85));
    EXPECT_EQ(ClipThumbnails::thumbnail(dir.path(), clip, 128)->size(), QSize(128, 85));
    EXPECT_EQ(ClipThumbnails::decodeCount(), before + 1);
    // Another size is another entry; a size above the image keeps it whole.
    EXPECT_EQ(ClipThumbnails::thumbnail(dir.path(), clip, 1000)->size(), QSize(300, 200));
    EXPECT_EQ(ClipThumbnails::decodeCount(), before + 2);

    ClipItem text;
    text.id = QUuid::createUuid();
    text.content = ClipItem::Content::text(QStringLiteral("hello"));
    EXPECT_FALSE(ClipThumbnails::thumbnail(dir.path(), text, 128));
    EXPECT_FALSE(ClipThumbnails::thumbnail(dir.path(), clip, 0));
}

}  // namespace
