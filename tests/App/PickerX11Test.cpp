// The history picker end to end on the test display: the real program, copies made with
// xclip, and xdotool as the user's hands on text windows of this process and on an xterm.
#include "App/PickerDriver.h"
#include "support/TestTerminal.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using e2e::activeWindow;
using e2e::clipboardText;
using e2e::keys;
using e2e::QuilloryProcess;
using e2e::tool;
using e2e::type;
using e2e::waitForPickerGone;
using e2e::waitForPickerWithFocus;
using testing_support::spinUntil;

namespace {

class PickerX11 : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        editor.setWindowTitle(QStringLiteral("Editor"));
        editor.resize(420, 260);
        editor.move(60, 60);
        second.setWindowTitle(QStringLiteral("Second"));
        second.resize(420, 260);
        second.move(60, 560);
        second.show();
        editor.show();
        ASSERT_TRUE(focusEditor()) << "the editor has no focus";
        tool(QStringLiteral("xdotool"), {"mousemove", "1200", "900"});
    }
    bool focusEditor() { return e2e::focus(editor); }

    static QVariantMap settings(bool typedTrigger) {
        QVariantMap s{{QStringLiteral("didShowOnboarding"), true}};
        if (typedTrigger) s.insert(QStringLiteral("pickTextTriggerEnabled"), true);
        return s;
    }
    void startAndCopyThree(QuilloryProcess& app, bool waitForTap) {
        ASSERT_TRUE(app.started());
        ASSERT_TRUE(app.waitForLog(QStringLiteral("Quillory started")));
        if (waitForTap) ASSERT_TRUE(app.waitForLog(QStringLiteral("Paste interception active")));
        ASSERT_TRUE(app.waitUntilWatching());  // the watcher starts from the clipboard as it finds it
        const QStringList texts{QStringLiteral("alpha one"), QStringLiteral("beta two"), QStringLiteral("gamma three")};
        for (int i = 0; i < texts.size(); ++i) {
            tool(QStringLiteral("xclip"), {"-selection", "clipboard"}, texts[i].toUtf8());
            ASSERT_TRUE(app.waitForLog(QStringLiteral("Copy event:"), i + 1)) << "copy " << i + 1 << " not seen";
        }
        // The copy popup goes first: the typed trigger opens no picker while it shows.
        if (waitForTap) {
            ASSERT_TRUE(focusEditor());
            keys(QStringLiteral("Escape"));
        }
        ASSERT_TRUE(spinUntil([&] { return app.visibleWindows(150).empty(); }, 10000)) << "the copy popup stays";
    }
    static void screenshot(const QString& name) {
        const QString folder = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../screenshots/picker"));
        QDir().mkpath(folder);
        QGuiApplication::primaryScreen()->grabWindow(0).save(QDir(folder).filePath(name + QStringLiteral(".png")));
    }

    QTemporaryDir root;
    QPlainTextEdit editor;
    QPlainTextEdit second;
};

TEST_F(PickerX11, TheHotKeyOpensThePickerAndReturnPastesIntoTheWindowItWasOpenedOver) {
    QuilloryProcess app(root.path(), settings(false));
    startAndCopyThree(app, false);
    ASSERT_TRUE(focusEditor());

    keys(QStringLiteral("ctrl+shift+v"));
    ASSERT_TRUE(waitForPickerWithFocus(app)) << "no picker with the focus";
    ASSERT_TRUE(e2e::typeQuery(app, QStringLiteral("beta"))) << "the search showed no results";
    screenshot(QStringLiteral("picker-open"));
    EXPECT_EQ(editor.toPlainText(), QString()) << "typing reached the editor";

    keys(QStringLiteral("Return"));
    EXPECT_TRUE(waitForPickerGone(app));
    EXPECT_TRUE(spinUntil([&] { return editor.toPlainText() == QStringLiteral("beta two"); }, 5000))
        << editor.toPlainText().toStdString();

    // Escape closes it with nothing pasted.
    ASSERT_TRUE(focusEditor());
    keys(QStringLiteral("ctrl+shift+v"));
    ASSERT_TRUE(waitForPickerWithFocus(app));
    keys(QStringLiteral("Escape"));
    EXPECT_TRUE(waitForPickerGone(app));
    ASSERT_TRUE(app.copySentinel());  // a paste would have come before the program saw this copy
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("beta two"));
    EXPECT_EQ(second.toPlainText(), QString());
    EXPECT_TRUE(app.terminate());
}

TEST_F(PickerX11, TheTypedTriggerIsErasedAndAWindowThatWentAwayGetsNothing) {
    QuilloryProcess app(root.path(), settings(true));
    startAndCopyThree(app, true);
    ASSERT_TRUE(focusEditor());

    type(QStringLiteral("note /pick"));
    ASSERT_TRUE(waitForPickerWithFocus(app)) << "the typed trigger opened no picker";
    ASSERT_TRUE(e2e::typeQuery(app, QStringLiteral("gamma"))) << "the search showed no results";
    keys(QStringLiteral("Return"));
    EXPECT_TRUE(spinUntil([&] { return editor.toPlainText() == QStringLiteral("note gamma three"); }, 5000))
        << editor.toPlainText().toStdString();
    EXPECT_EQ(second.toPlainText(), QString());

    // The window goes away while the picker is open: the pick types into no window.
    ASSERT_TRUE(focusEditor());
    keys(QStringLiteral("ctrl+shift+v"));
    ASSERT_TRUE(waitForPickerWithFocus(app));
    editor.hide();
    ASSERT_TRUE(e2e::waitForWindowGone(editor));
    ASSERT_TRUE(e2e::typeQuery(app, QStringLiteral("alpha"))) << "the search showed no results";
    keys(QStringLiteral("Return"));
    EXPECT_TRUE(waitForPickerGone(app));
    EXPECT_TRUE(spinUntil([] { return clipboardText() == QStringLiteral("alpha one"); }, 5000)) << clipboardText().toStdString();
    ASSERT_TRUE(app.copySentinel());  // a paste would have come before the program saw this copy
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("note gamma three"));
    EXPECT_EQ(second.toPlainText(), QString());
    EXPECT_TRUE(app.terminate());
}

TEST_F(PickerX11, IntoAnXtermTheClipPastesAndThePickerStaysClosed) {
    TestTerminal term{QStringLiteral("XTerm")};
    ASSERT_TRUE(term.start()) << "xterm did not come up";
    QuilloryProcess app(root.path(), settings(true));
    startAndCopyThree(app, true);
    ASSERT_TRUE(term.focus());

    type(QStringLiteral("/pick"));
    ASSERT_TRUE(waitForPickerWithFocus(app)) << "the typed trigger opened no picker over the terminal";
    ASSERT_TRUE(e2e::typeQuery(app, QStringLiteral("beta"))) << "the search showed no results";
    keys(QStringLiteral("Return"));
    // xterm's own paste (Shift+Insert, of PRIMARY, which the paste sets to the clip) carries
    // the clip in; it opens no picker.
    EXPECT_TRUE(spinUntil([&] { return term.written().endsWith(QStringLiteral("beta two")); }, 5000))
        << term.written().toStdString();
    ASSERT_TRUE(app.copySentinel());  // a picker would have opened before the program saw this copy
    EXPECT_FALSE(e2e::pickerWindow(app)) << "the posted paste opened the picker again";
    EXPECT_TRUE(app.terminate());
}

}  // namespace
