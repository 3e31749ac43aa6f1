#include "App/QuilloryProcess.h"
#include "Clipboard/ClipItem.h"
#include "support/PngBytes.h"

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QImage rendered(const QString& text) {
    QImage image(900, 140, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(30);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(40, 80, text);
    return image;
}

// xclip owns the clipboard until the next copy takes it; all are stopped at the end.
struct ClipboardOwners {
    std::vector<std::unique_ptr<QProcess>> list;
    bool copy(const QByteArray& bytes, const QString& target) {
        auto xclip = std::make_unique<QProcess>();
        xclip->start(QStringLiteral("xclip"), {QStringLiteral("-quiet"), QStringLiteral("-selection"),
                                               QStringLiteral("clipboard"), QStringLiteral("-t"), target});
        if (!xclip->waitForStarted()) return false;
        xclip->write(bytes);
        xclip->waitForBytesWritten(5000);
        xclip->closeWriteChannel();
        list.push_back(std::move(xclip));
        return true;
    }
    ~ClipboardOwners() {
        for (auto& xclip : list) {
            xclip->kill();
            xclip->waitForFinished(2000);
        }
    }
};

// The image clips of the stored history, newest first.
QList<ClipItem> imageClips(const QString& manifest) {
    QList<ClipItem> images;
    if (const auto items = ClipItem::decodeList(AtomicFile::read(manifest)))
        for (const ClipItem& item : *items)
            if (item.content.isImage()) images.append(item);
    return images;
}

}  // namespace

TEST(ImageTextOnTheDisplay, CopiedImagesGainTheirTextInTheHistory) {
    QTemporaryDir root;
    ClipboardOwners owners;
    e2e::QuilloryProcess app(root.path(), {});
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.waitForLog(QStringLiteral("started")));
    ASSERT_TRUE(app.waitUntilWatching());  // the watcher starts from the clipboard as it finds it

    const QString words = QStringLiteral("Invoice number 4521 due Friday");
    ASSERT_TRUE(owners.copy(testing_support::pngBytes(rendered(words)), QStringLiteral("image/png")));
    ASSERT_TRUE(app.waitForLog(QStringLiteral("Image copy event: "), 1));
    ASSERT_TRUE(testing_support::spinUntil(
        [&] {
            const auto images = imageClips(app.historyFile());
            return !images.isEmpty() && images.first().ocrText;
        },
        30000));
    EXPECT_EQ(imageClips(app.historyFile()).first().ocrText, words);

    // A picture without any text is marked as read, with no text, so it is not read again.
    QImage blank(300, 200, QImage::Format_RGB32);
    blank.fill(QColor(30, 120, 200));
    ASSERT_TRUE(owners.copy(testing_support::pngBytes(blank), QStringLiteral("image/png")));
    ASSERT_TRUE(app.waitForLog(QStringLiteral("Image copy event: "), 2));
    ASSERT_TRUE(testing_support::spinUntil(
        [&] {
            const auto images = imageClips(app.historyFile());
            return images.size() == 2 && images.first().ocrText;
        },
        30000));
    const auto images = imageClips(app.historyFile());
    EXPECT_EQ(images[0].ocrText, QString());
    EXPECT_EQ(images[0].content.asImage()->pixelSize, (ClipItem::PixelSize{300, 200}));
    EXPECT_EQ(images[1].ocrText, words);
    EXPECT_TRUE(app.terminate());
}
