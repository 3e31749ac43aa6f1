#include "Clipboard/ClipboardWriter.h"
#include "Clipboard/PasteboardInspector.h"
#include "support/FakePasteboard.h"
#include "support/FakeWorkspace.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

namespace {
QStringList typesOf(const QList<PasteboardItem>& items) {
    QStringList types;
    for (const auto& item : items) types << item.type;
    return types;
}
}  // namespace

TEST(ClipboardWriter, GuardedWriteHonoursTheChangeCount) {
    FakePasteboard pb;
    pb.copyText(QStringLiteral("user copy"));
    const qint64 copied = pb.count;

    EXPECT_TRUE(ClipboardWriter::write(QStringLiteral("result"), copied, pb));
    EXPECT_GT(pb.count, copied);
    ASSERT_EQ(pb.writes.size(), 1);
    EXPECT_EQ(typesOf(pb.writes[0]), (QStringList{PasteboardType::string, ClipboardWriter::generatedMarker}));
    EXPECT_EQ(pb.writes[0][0].data, QByteArrayLiteral("result"));
    EXPECT_EQ(pb.writes[0][1].data, QByteArrayLiteral("1"));

    // Another copy landed since: nothing is written.
    pb.copyText(QStringLiteral("newer copy"));
    EXPECT_FALSE(ClipboardWriter::write(QStringLiteral("late result"), copied, pb));
    EXPECT_EQ(pb.writes.size(), 1);
    EXPECT_EQ(pb.contents.value(PasteboardType::string), QByteArrayLiteral("newer copy"));

    EXPECT_TRUE(ClipboardWriter::write(QStringLiteral("unguarded"), std::nullopt, pb));
}

TEST(ClipboardWriter, RefusedWritesAreReportedAsFailures) {
    FakePasteboard pb;
    pb.refuseWrites = true;
    EXPECT_FALSE(ClipboardWriter::write(QStringLiteral("t"), std::nullopt, pb));
    EXPECT_FALSE(ClipboardWriter::write(QStringLiteral("t"), QMap<QString, QByteArray>{}, pb));
    EXPECT_FALSE(ClipboardWriter::writePNG(QByteArrayLiteral("png"), pb));
}

TEST(ClipboardWriter, EveryWriteIsMarkedAndNeverReadBackAsACopy) {
    FakePasteboard pb;
    ManualClock clock;
    FakeWorkspace workspace;
    const QMap<QString, QByteArray> rich{{PasteboardType::html, "<i>t</i>"}, {PasteboardType::rtf, "{\\rtf1 t}"}};
    const std::function<bool()> writes[] = {
        [&] { return ClipboardWriter::write(QStringLiteral("t"), std::nullopt, pb); },
        [&] { return ClipboardWriter::write(QStringLiteral("t"), QMap<QString, QByteArray>{}, pb); },
        [&] { return ClipboardWriter::write(QStringLiteral("t"), rich, pb); },
        [&] { return ClipboardWriter::writePNG(QByteArrayLiteral("\x89PNG"), pb); },
    };
    for (const auto& write : writes) {
        ASSERT_TRUE(write());
        EXPECT_TRUE(pb.declared->contains(ClipboardWriter::generatedMarker));
        EXPECT_FALSE(PasteboardInspector::currentTextEvent(pb, workspace, clock));
        EXPECT_FALSE(PasteboardInspector::currentImageEvent(pb, workspace, clock));
    }
    EXPECT_EQ(typesOf(pb.writes[1]), (QStringList{PasteboardType::string, ClipboardWriter::generatedMarker}));
    EXPECT_EQ(typesOf(pb.writes[2]).mid(2), (QStringList{PasteboardType::html, PasteboardType::rtf}));
    EXPECT_EQ(typesOf(pb.writes[3]), (QStringList{PasteboardType::png, ClipboardWriter::generatedMarker}));
}
