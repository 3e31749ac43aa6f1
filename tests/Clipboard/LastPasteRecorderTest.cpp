#include "Clipboard/LastPasteRecorder.h"
#include "support/FakePasteboard.h"
#include "support/FakeWorkspace.h"

#include <gtest/gtest.h>

namespace {

// A recorder over a scripted pasteboard and desktop.
struct RecorderFixture {
    FakeWorkspace ws;
    FakePasteboard pasteboard;
    bool recording = true;
    qint64 changeCount = 1;
    std::optional<QString> text;
    LastPasteRecorder recorder{[this] { return recording; }, pasteboard};

    RecorderFixture() {
        recorder.pasteboardChangeCount = [this] { return changeCount; };
        recorder.pasteboardText = [this] { return text; };
    }
    void front(const QString& id, const QString& name) { ws.frontmost = FakeWorkspace::app(id, name); }
};

TEST(LastPasteRecorderTest, SameContentsIntoTwoAppsKeepsFirstTextAndLastTarget) {
    RecorderFixture f;
    f.text = QStringLiteral("first");
    f.front(QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor"));
    f.recorder.recordSynthesizedPaste(f.ws);
    f.text = QStringLiteral("changed without a new change count");
    f.front(QStringLiteral("firefox"), QStringLiteral("Firefox"));
    f.recorder.recordSynthesizedPaste(f.ws);
    ASSERT_TRUE(f.recorder.last());
    EXPECT_EQ(f.recorder.last()->text, QStringLiteral("first"));
    EXPECT_EQ(f.recorder.last()->intoApp, QStringLiteral("Firefox"));
    EXPECT_EQ(f.recorder.last()->intoBundleID.value_or(QString()), QStringLiteral("firefox"));
}

TEST(LastPasteRecorderTest, LimitsAndSkips) {
    RecorderFixture f;
    f.front(QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor"));

    // Long text keeps its first 1120 whole characters of the untrimmed string:
    // two spaces, then 559 pairs of "é" (one code unit) and "👍" (two).
    QString longText = QStringLiteral("  ");
    for (int i = 0; i < 2500; ++i) longText += QStringLiteral("é👍");
    f.text = longText;
    f.recorder.recordSynthesizedPaste(f.ws);
    ASSERT_TRUE(f.recorder.last());
    EXPECT_EQ(f.recorder.last()->text, longText.left(2 + 559 * 3));

    // Paused history changes nothing.
    f.recording = false;
    f.changeCount = 2;
    f.text = QStringLiteral("other");
    f.recorder.recordSynthesizedPaste(f.ws);
    EXPECT_EQ(f.recorder.last()->text, longText.left(2 + 559 * 3));
    f.recording = true;

    // Pasting into Quillory itself changes nothing.
    f.front(QString::fromLatin1(Workspace::kOwnBundleID), QStringLiteral("Quillory"));
    f.recorder.recordSynthesizedPaste(f.ws);
    EXPECT_EQ(f.recorder.last()->text, longText.left(2 + 559 * 3));

    // Blank or missing text forgets the last paste.
    f.front(QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor"));
    f.text = QStringLiteral(" \n\t ");
    f.recorder.recordSynthesizedPaste(f.ws);
    EXPECT_FALSE(f.recorder.last());
    f.changeCount = 3;
    f.text = QStringLiteral("kept");
    f.recorder.recordSynthesizedPaste(f.ws);
    EXPECT_TRUE(f.recorder.last());
    f.changeCount = 4;
    f.text.reset();
    f.recorder.recordSynthesizedPaste(f.ws);
    EXPECT_FALSE(f.recorder.last());

    // clear() also forgets the change count, so the same count is read again.
    f.text = QStringLiteral("again");
    f.recorder.recordSynthesizedPaste(f.ws);
    f.recorder.clear();
    EXPECT_FALSE(f.recorder.last());
    f.text = QStringLiteral("read anew");
    f.recorder.recordSynthesizedPaste(f.ws);
    EXPECT_EQ(f.recorder.last()->text, QStringLiteral("read anew"));
}

}  // namespace
