// The real program on the test display prepares its speech engine in the background.
#include "App/QuilloryProcess.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using e2e::QuilloryProcess;

TEST(DictationWarmupX11, TheProgramWarmsUpItsSpeechEngineAfterStarting) {
    QTemporaryDir root;
    QuilloryProcess app(root.path(), {{QStringLiteral("didShowOnboarding"), true}});
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.waitForLog(QStringLiteral("Quillory started"))) << app.log().toStdString();
    // The three seconds' wait after the start is the coordinator's, tested on its clock
    // (AppCoordinatorTest); here the warm-up is waited for, with a generous limit.
    ASSERT_TRUE(app.waitForLog(QStringLiteral("Dictation warm-up: "), 1, 30000)) << app.log().toStdString();
    const QString log = app.log();
    const auto m = QRegularExpression(QStringLiteral("Dictation warm-up: (.*)$"), QRegularExpression::MultilineOption).match(log);
    ASSERT_TRUE(m.hasMatch());
    // The system's US English model: every step measured (the locale may already be known from the
    // status menu's model probe), the model loaded, and ready.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^elapsed \\d+ms \\(steps \\d+ms\\) — locale \\d+ms( \\(cached\\))?, installed \\d+ms, "
                                                  "assets \\d+ms, format \\d+ms ready=true$"))
                    .match(m.captured(1))
                    .hasMatch())
        << m.captured(1).toStdString();
    EXPECT_TRUE(app.terminate());
}
