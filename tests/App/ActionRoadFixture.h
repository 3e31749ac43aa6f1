#pragma once

// The copy road of one action as the user walks it on the test display: the built program,
// an editor of ours holding the focus, a copy, the popup at the pointer, the action's row
// picked with the keys, and the result read back with xclip.
#include "App/QuilloryProcess.h"

#include "Clipboard/ClipItem.h"

#include <QPlainTextEdit>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace e2e {

class ActionRoad : public ::testing::Test {
protected:
    static constexpr const char* kMarker = "application/x-ai.quillory.generated";

    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        editor.setWindowTitle(QStringLiteral("Editor"));
        editor.resize(500, 300);
        editor.move(900, 500);
        editor.show();
        editor.activateWindow();
        ASSERT_TRUE(testing_support::spinUntil([&] { return activeWindow() == editor.winId(); }, 5000))
            << "the editor has no focus";
        tool(QStringLiteral("xdotool"), {"mousemove", "500", "300"});
    }

    // Settings with the popup's keys on and the language model engine pointed at a local
    // port nobody listens on: any run that needed an engine would fail.
    static QVariantMap settingsWithoutEngine() {
        quint16 closedPort = 0;
        {
            QTcpServer probe;
            if (probe.listen(QHostAddress::LocalHost, 0)) closedPort = probe.serverPort();
        }
        return {{QStringLiteral("ollamaHost"), QStringLiteral("http://127.0.0.1:%1").arg(closedPort)},
                {QStringLiteral("ollamaModel"), QStringLiteral("m")},
                {QStringLiteral("preferredEngine"), QStringLiteral("ollama")},
                {QStringLiteral("didShowOnboarding"), true},
                {QStringLiteral("pickTextTriggerEnabled"), true}};
    }

    // Starts the program and waits until it watches the clipboard and takes the popup's keys.
    // `earlierStarts`: runs before this one in the same folders, whose lines are in the same log.
    static void startAndSettle(QuilloryProcess& app, int earlierStarts = 0) {
        ASSERT_TRUE(app.started());
        ASSERT_TRUE(app.waitForLog(QStringLiteral("Quillory started"), earlierStarts + 1));
        ASSERT_TRUE(app.waitForLog(QStringLiteral("Paste interception active"), earlierStarts + 1));
        // The watcher takes the clipboard as it finds it at start.
        ASSERT_TRUE(app.waitUntilWatching(earlierStarts + 1));
    }

    static WId activeWindow() {
        return WId(tool(QStringLiteral("xdotool"), {"getactivewindow"}).trimmed().toULongLong());
    }
    static QString clipboardText() {
        return QString::fromUtf8(tool(QStringLiteral("xclip"), {"-o", "-selection", "clipboard"}));
    }
    static QString clipboardTargets() {
        return QString::fromUtf8(tool(QStringLiteral("xclip"), {"-o", "-selection", "clipboard", "-t", "TARGETS"}));
    }
    static void copyWithXclip(const QByteArray& text) {
        tool(QStringLiteral("xclip"), {"-selection", "clipboard"}, text);
    }

    static bool waitForPopup(const QuilloryProcess& app) {
        return testing_support::spinUntil([&] { return !app.visibleWindows().empty(); }, 10000);
    }

    // The first row after Translate, Fix and Organize, which every text copy offers: Down from
    // no selection goes to the top row. (Counting from the bottom would race the "Remove from
    // History" row, which joins once the copy is in the history.)
    static void pickRowAfterBuiltIns() {
        for (int i = 0; i < 4; ++i) tool(QStringLiteral("xdotool"), {"key", "Down"});
        tool(QStringLiteral("xdotool"), {"key", "Return"});
    }

    // After the program has ended: the history's text items as (text, source) pairs.
    static QList<QPair<QString, QString>> historyTexts(const QuilloryProcess& app) {
        QList<QPair<QString, QString>> texts;
        const auto items = ClipItem::decodeList(AtomicFile::read(app.historyFile()));
        if (!items) return texts;
        for (const ClipItem& clip : *items)
            if (clip.content.isText()) texts.append({clip.content.asText()->plain, clip.sourceApp.value_or(QString())});
        return texts;
    }

    QTemporaryDir root;
    QPlainTextEdit editor;
};

}  // namespace e2e
