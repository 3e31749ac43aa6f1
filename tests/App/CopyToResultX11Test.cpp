// End to end on the test display: the real program, a fake Ollama server of the test's own,
// and xclip and xdotool as the user's hands.
#include "App/QuilloryProcess.h"
#include "App/TypoFixServer.h"

#include "Clipboard/ClipItem.h"
#include "support/FakeOllamaServer.h"

#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QWindow>
#include <QScreen>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <iostream>

using e2e::QuilloryProcess;
using e2e::clipboardText;
using e2e::tool;
using testing_support::spinUntil;

namespace {

const QByteArray kCopied = e2e::kTypoCopy;
const QByteArray kFixed = e2e::kTypoFixed;

class CopyToResult : public ::testing::Test {
protected:
    void SetUp() override {
        e2e::serveTypoFix(server);
        // A text window of our own has the focus, as an editor would.
        editor.setWindowTitle(QStringLiteral("Editor"));
        editor.resize(500, 300);
        editor.move(900, 500);
        editor.show();
        editor.activateWindow();
        ASSERT_TRUE(spinUntil([&] { return activeWindow() == editor.winId(); }, 5000)) << "the editor has no focus";
        tool(QStringLiteral("xdotool"), {"mousemove", "500", "300"});
    }

    QVariantMap settings() const {
        QVariantMap s{{QStringLiteral("ollamaHost"), server.baseAddress()},
                      {QStringLiteral("ollamaModel"), QStringLiteral("m")},
                      {QStringLiteral("preferredEngine"), QStringLiteral("ollama")},
                      {QStringLiteral("didShowOnboarding"), true}};
        return s;
    }

    static WId activeWindow() {
        return WId(tool(QStringLiteral("xdotool"), {"getactivewindow"}).trimmed().toULongLong());
    }

    // Copies as the user would and waits for the popup; its geometry.
    QRect copyAndWaitForPopup(QuilloryProcess& app) {
        tool(QStringLiteral("xclip"), {"-selection", "clipboard"}, kCopied);
        std::vector<QuilloryProcess::Window> windows;
        spinUntil([&] {
            windows = app.visibleWindows();
            return !windows.empty();
        }, 10000);
        return windows.empty() ? QRect() : windows.front().geometry;
    }

    void expectResultEverywhere(QuilloryProcess& app) {
        ASSERT_TRUE(spinUntil([] { return clipboardText() == QString::fromUtf8(kFixed); }, 15000))
            << "clipboard holds: " << clipboardText().toStdString();
        EXPECT_EQ(server.count("/api/chat"), 1);
        const QString targets = QString::fromUtf8(tool(QStringLiteral("xclip"), {"-o", "-selection", "clipboard", "-t", "TARGETS"}));
        EXPECT_TRUE(targets.contains(QStringLiteral("application/x-ai.quillory.generated"))) << targets.toStdString();

        // The ordinary paste shortcut in the text window pastes the result.
        editor.activateWindow();
        spinUntil([&] { return activeWindow() == editor.winId(); }, 5000);
        tool(QStringLiteral("xdotool"), {"key", "--clearmodifiers", "ctrl+v"});
        EXPECT_TRUE(spinUntil([&] { return editor.toPlainText() == QString::fromUtf8(kFixed); }, 5000))
            << editor.toPlainText().toStdString();

        ASSERT_TRUE(app.terminate());
        const auto items = ClipItem::decodeList(AtomicFile::read(app.historyFile()));
        ASSERT_TRUE(items);
        QStringList texts;
        for (const ClipItem& clip : *items)
            if (clip.content.isText()) texts << clip.content.asText()->plain;
        EXPECT_TRUE(texts.contains(QString::fromUtf8(kCopied))) << texts.join('|').toStdString();
        EXPECT_TRUE(texts.contains(QString::fromUtf8(kFixed))) << texts.join('|').toStdString();
    }

    QTemporaryDir root;
    FakeOllamaServer server;
    QPlainTextEdit editor;
};

TEST_F(CopyToResult, StartsAsATrayUtilityWithoutAWindow) {
    QuilloryProcess app(root.path(), settings());
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.waitForLog(QStringLiteral("Quillory started")));
    // The tray host embeds a small icon window; no other window shows.
    EXPECT_TRUE(spinUntil([&] { return !app.visibleWindows(1).empty(); }, 5000));
    for (const auto& w : app.visibleWindows(1)) EXPECT_LE(w.geometry.width(), 64) << "a window is open";
    EXPECT_EQ(activeWindow(), editor.winId());
    ASSERT_TRUE(app.terminate());
}

TEST_F(CopyToResult, ClickingFixPutsTheCorrectedTextOnTheClipboard) {
    QuilloryProcess app(root.path(), settings());
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.waitForLog(QStringLiteral("Quillory started")));
    ASSERT_TRUE(app.waitUntilWatching());  // the watcher starts from the clipboard as it finds it
    const QRect popup = copyAndWaitForPopup(app);
    ASSERT_TRUE(popup.isValid()) << "no popup";
    EXPECT_EQ(activeWindow(), editor.winId()) << "the popup took the focus";
    EXPECT_LT((popup.topLeft() - QPoint(500, 300)).manhattanLength(), 120) << "not at the pointer";

    // The second row from the top is Fix.
    const QList<QPoint> rows = e2e::popupRowPoints(popup);
    ASSERT_GE(rows.size(), 3) << "no icon column in the popup";
    // The local popup is gone before the click, so the click reaches the program's.
    testing_support::drainEvents();

    const QPoint target = popup.topLeft() + rows[1];
    tool(QStringLiteral("xdotool"), {"mousemove", QString::number(target.x()), QString::number(target.y())});
    tool(QStringLiteral("xdotool"), {"click", "1"});
    expectResultEverywhere(app);
}

}  // namespace
