#include "Platform/UserDefaults.h"
#include "Providers/EngineChain.h"
#include "Providers/OllamaProvider.h"
#include "support/FakeProvider.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

namespace {

class EngineChainTest : public ::testing::Test {
protected:
    QStringList order() const {
        QStringList ids;
        for (const auto& e : EngineChain::resolve(ollama, mlx, defaults)) ids << e->id();
        return ids;
    }

    UserDefaults defaults;
    LLMProviderPtr ollama = FakeProvider::make(QStringLiteral("ollama"), {});
    LLMProviderPtr mlx = FakeProvider::make(QStringLiteral("mlx"), {});
};

EngineChain::PathExists nothingExists() {
    return [](const QString&) { return false; };
}
EngineChain::PathExists only(QString path) {
    return [path](const QString& p) { return p == path; };
}

// No system on-device engine here: whatever is stored, the chain holds only the two engines that
// run on Linux, and the stored value stays as it was.
TEST_F(EngineChainTest, OrderFollowsTheStoredPreferredEngine) {
    struct Case {
        std::optional<QString> preferred;
        std::optional<QString> host;
        QStringList expected;
    };
    const QStringList mlxOllama{"mlx", "ollama"};
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, mlxOllama},
        {QStringLiteral("apple"), std::nullopt, mlxOllama},
        {QStringLiteral("apple"), QStringLiteral("http://10.0.0.2:11434"), mlxOllama},
        {QStringLiteral("mlx"), std::nullopt, mlxOllama},
        {QStringLiteral("ollama"), std::nullopt, {"ollama", "mlx"}},
        {QStringLiteral("ollama"), QStringLiteral("http://localhost:11434"), {"ollama", "mlx"}},
        // Letter case matters: these are unknown values and give the default order.
        {QStringLiteral("Ollama"), std::nullopt, mlxOllama},
        {QStringLiteral("MLX"), std::nullopt, mlxOllama},
        {QStringLiteral("something"), QStringLiteral("http://10.0.0.2:11434"), mlxOllama},
        {QString(), std::nullopt, mlxOllama},
    };
    for (const Case& c : cases) {
        defaults.remove(QStringLiteral("preferredEngine"));
        defaults.remove(QStringLiteral("ollamaHost"));
        if (c.preferred) defaults.set(QStringLiteral("preferredEngine"), *c.preferred);
        if (c.host) defaults.set(QStringLiteral("ollamaHost"), *c.host);
        const QVariant before = defaults.value(QStringLiteral("preferredEngine"));
        EXPECT_EQ(order(), c.expected) << "preferred=" << c.preferred.value_or("<none>").toStdString()
                                       << " host=" << c.host.value_or("<none>").toStdString();
        EXPECT_EQ(defaults.value(QStringLiteral("preferredEngine")), before) << "the stored value is only read";
    }
}

TEST_F(EngineChainTest, SettingIsReadAtEveryCall) {
    defaults.set(QStringLiteral("preferredEngine"), QStringLiteral("ollama"));
    EXPECT_EQ(order().first(), QStringLiteral("ollama"));
    defaults.set(QStringLiteral("preferredEngine"), QStringLiteral("mlx"));
    EXPECT_EQ(order().first(), QStringLiteral("mlx"));
}

TEST_F(EngineChainTest, OllamaIsLookedForOnThePathAndAtTheLinuxInstallPlaces) {
    const QStringList fixed = {"/usr/bin/ollama", "/usr/local/bin/ollama", "/snap/bin/ollama"};
    const struct {
        const char* searchPath;
        const char* home;
        QStringList expected;
    } cases[] = {
        {"", "/home/ann", fixed + QStringList{"/home/ann/.local/bin/ollama"}},
        {"/opt/ollama/bin:/usr/bin", "/home/ann",
         QStringList{"/opt/ollama/bin/ollama"} + fixed + QStringList{"/home/ann/.local/bin/ollama"}},
        // Each place once, in the order first met; trailing slashes and "." parts are folded.
        {"/snap/bin/:/usr/local/bin:/home/ann/.local/bin", "/home/ann",
         {"/snap/bin/ollama", "/usr/local/bin/ollama", "/home/ann/.local/bin/ollama", "/usr/bin/ollama"}},
        // Empty and relative entries would mean the current folder: never looked in.
        {"::bin:./tools:/usr/bin", "/home/ann", fixed + QStringList{"/home/ann/.local/bin/ollama"}},
        {"/usr/bin", "", fixed},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EngineChain::ollamaInstallPaths(QString::fromLatin1(c.searchPath), QString::fromLatin1(c.home)), c.expected)
            << c.searchPath;
    // Nothing of the Mac is looked at.
    for (const QString& path : EngineChain::ollamaInstallPaths(QStringLiteral("/usr/bin"), QDir::homePath()))
        EXPECT_FALSE(path.contains(QStringLiteral("Applications")) || path.contains(QStringLiteral("homebrew")))
            << path.toStdString();
}

// On this machine: a runnable "ollama" file on PATH counts; a folder or a file that cannot run does not.
TEST_F(EngineChainTest, OnlyARunnableOllamaOnThePathCounts) {
    for (const QString& place : EngineChain::ollamaInstallPaths(QString(), QDir::homePath()))
        if (QFileInfo(place).isFile() && QFileInfo(place).isExecutable())
            GTEST_SKIP() << "this machine has " << place.toStdString();
    QTemporaryDir dir;
    // Put back however the test ends: a failed ASSERT returns early, and the tests after it need PATH.
    const auto restorePath = qScopeGuard([savedPath = qgetenv("PATH")] { qputenv("PATH", savedPath); });
    qputenv("PATH", dir.path().toUtf8());
    const QString program = dir.filePath(QStringLiteral("ollama"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("ollama")));
    EXPECT_FALSE(EngineChain::ollamaIsInstalled(defaults)) << "a folder";
    ASSERT_TRUE(QDir(dir.path()).rmdir(QStringLiteral("ollama")));
    QFile file(program);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n");
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_FALSE(EngineChain::ollamaIsInstalled(defaults)) << "a file that cannot run";
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_TRUE(EngineChain::ollamaIsInstalled(defaults)) << "a program";
}

TEST_F(EngineChainTest, PresenceOfOllama) {
    EXPECT_EQ(OllamaProvider::defaultHost(), QStringLiteral("http://127.0.0.1:11434"));
    // Each place of this process's list counts on its own; nothing else does.
    const QStringList paths = EngineChain::ollamaInstallPaths();
    EXPECT_EQ(paths, EngineChain::ollamaInstallPaths(qEnvironmentVariable("PATH"), QDir::homePath()));
    for (const QString& path : {QStringLiteral("/usr/bin/ollama"), QStringLiteral("/usr/local/bin/ollama"),
                                QStringLiteral("/snap/bin/ollama"), QDir::homePath() + QStringLiteral("/.local/bin/ollama")})
        EXPECT_TRUE(paths.contains(path)) << path.toStdString();
    for (const QString& path : paths) EXPECT_TRUE(EngineChain::ollamaIsInstalled(defaults, only(path))) << path.toStdString();
    EXPECT_FALSE(EngineChain::ollamaIsInstalled(defaults, only(QStringLiteral("/Applications/Ollama.app"))));
    EXPECT_FALSE(EngineChain::ollamaIsInstalled(defaults, only(QStringLiteral("/usr/bin/ollama-helper"))));
    EXPECT_FALSE(EngineChain::ollamaIsInstalled(defaults, nothingExists()));

    // The paths are tested in order, and not at all when the host already answers.
    QStringList asked;
    const QString hit = paths.at(1);
    auto recording = [&asked, hit](const QString& p) { asked << p; return p == hit; };
    EXPECT_TRUE(EngineChain::ollamaIsInstalled(defaults, recording));
    EXPECT_EQ(asked, paths.mid(0, 2));
    asked.clear();
    defaults.set(QStringLiteral("ollamaHost"), QStringLiteral("http://192.168.1.5:11434"));
    EXPECT_TRUE(EngineChain::ollamaIsInstalled(defaults, recording));
    EXPECT_TRUE(asked.isEmpty());

    // The default address or an empty one is "not set".
    defaults.set(QStringLiteral("ollamaHost"), OllamaProvider::defaultHost());
    EXPECT_FALSE(EngineChain::ollamaIsInstalled(defaults, nothingExists()));
    defaults.set(QStringLiteral("ollamaHost"), QString());
    EXPECT_FALSE(EngineChain::ollamaIsInstalled(defaults, nothingExists()));
}

}  // namespace
