// End to end on the test display: a user builds a custom action in the real program's settings
// window with a language model of our own, saves it, and the next copy runs it; with the webhook
// sheet open, copying still brings up the popup.
#include "Settings/SettingsX11.h"

#include "support/FakeOllamaServer.h"

#include <QFile>
#include <QPlainTextEdit>

namespace {

using namespace settings_x11;

const QByteArray kCopied = "mind the café";
const QString kShouted = QStringLiteral("MIND THE CAFÉ");

QString clipboardText() { return QString::fromUtf8(tool(QStringLiteral("xclip"), {"-o", "-selection", "clipboard"})); }

class ActionBuilderX11 : public SettingsWindowX11 {
protected:
    void SetUp() override {
        SettingsWindowX11::SetUp();
        server.models = {QStringLiteral("m")};
        server.capabilities.insert(QStringLiteral("m"), {QStringLiteral("completion")});
        // Every request gets this reply: the classifier reads "SCRIPT", the generator a valid
        // transform, and the destination suggestion nothing it can use.
        server.chat.lines = {
            {FakeOllamaServer::contentLine(QStringLiteral("function transform(input) { return input.toUpperCase(); } // SCRIPT")), 0},
            {FakeOllamaServer::doneLine(), 0}};
    }

    QVariantMap settings() const {
        return {{QStringLiteral("ollamaHost"), server.baseAddress()},
                {QStringLiteral("ollamaModel"), QStringLiteral("m")},
                {QStringLiteral("preferredEngine"), QStringLiteral("ollama")},
                {QStringLiteral("didShowOnboarding"), true},
                {QStringLiteral("pickTextTriggerEnabled"), true}};
    }

    // "New Action", the two fields, "Create…", and the review's "Save Action" once it shows.
    bool buildAction(const QuilloryProcess& app, const QRect& window, const QString& name, const QString& instructions) {
        const QRect pane(window.x() + 198, window.y(), window.width() - 198, window.height());
        const QImage before = shot(pane);
        if (!clickWord(pane, QStringLiteral("New"))) return false;
        // The form shows (the pane changes, then holds still) with its name field taking the keys.
        if (!spinUntil([&] { return shot(pane) != before; }, 10000) || !e2e::waitUntilStill(pane)) {
            ADD_FAILURE() << "no new-action form; the pane reads:\n" << readScreen(pane).toStdString();
            return false;
        }
        tool(QStringLiteral("xdotool"), {"type", "--delay", "20", name});
        tool(QStringLiteral("xdotool"), {"key", "Tab"});
        tool(QStringLiteral("xdotool"), {"type", "--delay", "10", instructions});
        // Past "Cancel" to "Create…", and press it.
        tool(QStringLiteral("xdotool"), {"key", "Tab", "Tab", "space"});
        // The build asks the model, writes and checks the script and tries the samples. The
        // screen is read only once the build says it is over: reading it holds up this thread,
        // and with it the model server the build is talking to.
        if (!spinUntil([&] {
                const QString log = app.log();
                return log.contains(QStringLiteral("Generated valid computed-action script")) ||
                       log.contains(QStringLiteral("falling back to a prompt action"));
            }, 30000)) {
            ADD_FAILURE() << "the build did not end";
            return false;
        }
        if (!spinUntil([&] { return readScreen(pane).contains(QStringLiteral("Save Action")); }, 30000)) {
            ADD_FAILURE() << "no review; the pane reads:\n" << readScreen(pane).toStdString();
            return false;
        }
        return true;
    }

    static QImage shot(const QRect& area) {
        return QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
    }

    FakeOllamaServer server;
};

TEST_F(ActionBuilderX11, ABuiltActionIsSavedAndRunsOnTheNextCopy) {
    QPlainTextEdit editor;
    editor.setWindowTitle(QStringLiteral("Editor"));
    editor.resize(400, 200);
    editor.move(1000, 600);
    editor.show();

    QuilloryProcess app(root.path(), settings());
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.waitForLog(QStringLiteral("Quillory started")));
    const QRect window = openActions(app);
    ASSERT_TRUE(window.isValid()) << "no Actions tab";
    ASSERT_TRUE(buildAction(app, window, QStringLiteral("Shout"), QStringLiteral("Turn the text into capital letters")));
    const QString pane = readScreen(QRect(window.x() + 198, window.y(), window.width() - 198, window.height()));
    // A script review: the generated source is shown.
    EXPECT_TRUE(pane.contains(QStringLiteral("toUpperCase"))) << pane.toStdString();
    tool(QStringLiteral("xdotool"), {"key", "Return"});  // the review's "Save Action"

    const QString stored = root.path() + QStringLiteral("/data/Quillory/custom-actions.json");
    ASSERT_TRUE(spinUntil([&] {
        QFile file(stored);
        return file.open(QIODevice::ReadOnly) && file.readAll().contains("\"Shout\"");
    }, 10000)) << "custom-actions.json has no Shout\n" << app.log().toStdString();

    // Back in an editor, the next copy offers the action and runs it onto the clipboard.
    ASSERT_TRUE(openMenu(app).isValid());
    chooseSettingsItem();
    ASSERT_TRUE(spinUntil([] { return settingsWindow().isEmpty(); }, 8000));
    editor.activateWindow();
    ASSERT_TRUE(spinUntil([&] { return editor.isActiveWindow(); }, 5000)) << "the editor has no focus";
    tool(QStringLiteral("xdotool"), {"mousemove", "500", "300"});
    ASSERT_TRUE(app.waitUntilWatching());  // copies count once the watcher has started
    tool(QStringLiteral("xclip"), {"-selection", "clipboard"}, kCopied);
    ASSERT_TRUE(spinUntil([&] {
        const auto windows = app.visibleWindows();
        return !windows.empty() && e2e::drawn(windows.front().geometry);
    }, 10000)) << "no popup";
    for (int i = 0; i < 4; ++i) tool(QStringLiteral("xdotool"), {"key", "Down"});
    tool(QStringLiteral("xdotool"), {"key", "Return"});
    EXPECT_TRUE(spinUntil([] { return clipboardText() == kShouted; }, 15000))
        << "clipboard holds: " << clipboardText().toStdString() << "\n" << app.log().toStdString();
    ASSERT_TRUE(app.terminate());
}

TEST_F(ActionBuilderX11, WithTheWebhookSheetOpenACopyStillOpensThePopup) {
    QuilloryProcess app(root.path(), settings());
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.waitForLog(QStringLiteral("Quillory started")));
    const QRect window = openActions(app);
    ASSERT_TRUE(window.isValid()) << "no Actions tab";
    ASSERT_TRUE(buildAction(app, window, QStringLiteral("Post"), QStringLiteral("Turn the text into capital letters")));
    // From "Save Action" back past "Use AI Instead" and "Cancel" to "Send the result to", opened.
    tool(QStringLiteral("xdotool"), {"key", "shift+Tab", "shift+Tab", "shift+Tab", "F4"});
    ASSERT_TRUE(clickWord(QRect(0, 0, 1600, 1200), QStringLiteral("POST")));
    QString sheet;
    const auto findSheet = [] {
        return QString::fromUtf8(tool(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--name", "^Send to a webhook$"}))
            .trimmed();
    };
    ASSERT_TRUE(spinUntil([&] { return !(sheet = findSheet()).isEmpty() && e2e::framed(sheet) && e2e::drawn(geometry(sheet)); },
                          8000)) << "no webhook sheet";

    ASSERT_TRUE(app.waitUntilWatching());  // copies count once the watcher has started
    tool(QStringLiteral("xclip"), {"-selection", "clipboard"}, "Copied while the sheet is open");
    EXPECT_TRUE(spinUntil([&] {
        for (const auto& w : app.visibleWindows(100))
            if (w.geometry.height() < 600 && w.geometry.height() > 60 && w.geometry.width() != 440 &&
                w.geometry.size() != QSize(772, 700))
                return true;
        return false;
    }, 10000)) << "no popup while the webhook sheet is open";
    EXPECT_FALSE(findSheet().isEmpty()) << "the sheet closed";
    ASSERT_TRUE(app.terminate());
}

}  // namespace
