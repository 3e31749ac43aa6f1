// End to end on the test display: a script action the user saved runs on a copy in the real
// program, with no language model engine anywhere.
#include "App/ActionRoadFixture.h"

#include <QFile>

using e2e::QuilloryProcess;
using testing_support::spinUntil;

namespace {

// Non-ASCII on purpose: the text goes through xclip, the program and the script engine.
const QByteArray kCopied = "mind the café";
const QString kUpperCased = QStringLiteral("MIND THE CAFÉ");

// The store's own file format, as the program writes it.
const QByteArray kStoredActions = R"([
  {
    "id": "6F1C3A52-8D44-4B7E-9A0B-2E5D7C1F4A90",
    "name": "uppercase",
    "prompt": "",
    "script": "function transform(input) { return input.toUpperCase(); }"
  }
])";

class ScriptActionX11 : public e2e::ActionRoad {};

TEST_F(ScriptActionX11, SavedUppercaseScriptRunsAfterARestart) {
    const QString dataFolder = root.path() + QStringLiteral("/data/Quillory");
    {
        // A first run without the action, as before the user made it.
        QuilloryProcess first(root.path(), settingsWithoutEngine());
        ASSERT_NO_FATAL_FAILURE(startAndSettle(first));
        ASSERT_TRUE(first.terminate());
    }
    ASSERT_TRUE(QDir().mkpath(dataFolder));
    {
        QFile file(dataFolder + QStringLiteral("/custom-actions.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(kStoredActions), kStoredActions.size());
    }

    QuilloryProcess app(root.path(), settingsWithoutEngine());
    // The first run's start lines are in the log already: wait for this run's own.
    ASSERT_NO_FATAL_FAILURE(startAndSettle(app, 1));
    copyWithXclip(kCopied);
    ASSERT_TRUE(waitForPopup(app)) << "no popup";
    EXPECT_EQ(activeWindow(), editor.winId()) << "the popup took the focus";
    pickRowAfterBuiltIns();  // the one custom action: neither fixed rewrite applies

    ASSERT_TRUE(spinUntil([] { return clipboardText() == kUpperCased; }, 15000))
        << "clipboard holds: " << clipboardText().toStdString() << "\nlog:\n" << app.log().toStdString();
    EXPECT_TRUE(clipboardTargets().contains(QLatin1String(kMarker))) << clipboardTargets().toStdString();
    EXPECT_TRUE(editor.toPlainText().isEmpty()) << "the keys reached the editor: " << editor.toPlainText().toStdString();

    ASSERT_TRUE(app.terminate());
    const auto texts = historyTexts(app);
    EXPECT_TRUE(texts.contains({kUpperCased, QStringLiteral("uppercase")}))
        << "history has no result from the action";
}

}  // namespace
