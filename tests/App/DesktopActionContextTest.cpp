#include "App/CoordinatorFixture.h"

#include "Actions/ActionExecutor.h"
#include "Clipboard/ClipItem.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

namespace {

// A context-using action run from the popup: the prompt the engine receives names the program
// in front, or the copy's own program while Quillory's window is the one in front.
TEST(DesktopActionContext, TheEngineIsToldTheProgramInFrontOrTheCopysWhileQuilloryIsInFront) {
    CoordinatorFixture f;
    AppCoordinator& c = f.started();
    TextAction reply;
    reply.id = QStringLiteral("custom-reply");
    reply.title = QStringLiteral("Reply");
    reply.promptTemplate = QStringLiteral("Answer this:\n{{text}}");
    reply.usesContext = true;
    const auto promptFor = [&](const CopyEvent& event) {
        ActionInvocation invocation;
        invocation.action = reply;
        c.executor().run(invocation, event, nullptr, false);
        testing_support::waitFor(c.executor().waitForCurrentRun());
        return f.ollama->counters().lastRequest.prompt;
    };

    f.workspace.frontmost = RunningApp{.bundleID = QStringLiteral("org.mozilla.firefox"), .name = QStringLiteral("Firefox")};
    const QString browser = promptFor(f.copy(QStringLiteral("see you at noon")));
    EXPECT_TRUE(browser.contains(QStringLiteral("Firefox"))) << browser.toStdString();
    EXPECT_TRUE(browser.endsWith(QStringLiteral("Answer this:\nsee you at noon"))) << browser.toStdString();

    f.workspace.frontmost = RunningApp{.bundleID = ClipItem::ownBundleID(), .name = QStringLiteral("Quillory")};
    const QString own = promptFor(f.copy(QStringLiteral("see you at one")));
    EXPECT_TRUE(own.contains(QStringLiteral("Text Editor"))) << own.toStdString();
    EXPECT_FALSE(own.contains(QStringLiteral("Firefox"))) << own.toStdString();
}

}  // namespace
