#include "App/QuilloryProcess.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <memory>

#include <signal.h>

namespace {

// Two starts in the same moment, again and again: each time exactly one stays as the instance
// and the other hands over and exits. The survivor is killed hard, so every later round also
// meets the socket of an instance that did not clean up.
TEST(SingleInstanceX11Test, TwoSimultaneousStartsLeaveExactlyOneInstance) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    QDir().mkpath(root.filePath(QStringLiteral("runtime")));
    QFile::setPermissions(root.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    {
        UserDefaults defaults(root.filePath(QStringLiteral("config/Quillory/defaults.json")));
        defaults.set(QStringLiteral("didShowOnboarding"), true);
    }
    const QProcessEnvironment environment = e2e::QuilloryProcess::environment(root.path());
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        std::array<std::unique_ptr<QProcess>, 2> starts;
        for (auto& start : starts) {
            start = std::make_unique<QProcess>();
            start->setProcessEnvironment(environment);
            start->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        }
        for (auto& start : starts) start->start(e2e::QuilloryProcess::program(), {});
        const auto running = [&](int i) { return starts[i]->state() != QProcess::NotRunning; };
        ASSERT_TRUE(testing_support::spinUntil([&] { return !running(0) || !running(1); }, 30000))
            << "both starts stayed";
        const int ended = running(0) ? 1 : 0;
        EXPECT_EQ(starts[ended]->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(starts[ended]->exitCode(), 0);
        ASSERT_TRUE(running(1 - ended)) << "neither start stayed";
        ::kill(pid_t(starts[1 - ended]->processId()), SIGKILL);
        starts[1 - ended]->waitForFinished(10000);
    }
}

}  // namespace
