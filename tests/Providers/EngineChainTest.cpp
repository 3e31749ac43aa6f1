#include "Platform/UserDefaults.h"
#include "Providers/EngineChain.h"
#include "Providers/OllamaProvider.h"
#include "support/FakeProvider.h"

#include <QDir>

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

TEST_F(EngineChainTest, PresenceOfOllama) {
    EXPECT_EQ(OllamaProvider::defaultHost(), QStringLiteral("http://127.0.0.1:11434"));
    // Each of the four install paths counts on its own; nothing else does.
    const QStringList paths = {QStringLiteral("/Applications/Ollama.app"),
                               QDir::homePath() + QStringLiteral("/Applications/Ollama.app"),
                               QStringLiteral("/usr/local/bin/ollama"), QStringLiteral("/opt/homebrew/bin/ollama")};
    EXPECT_EQ(EngineChain::ollamaInstallPaths(), paths);
    for (const QString& path : paths) EXPECT_TRUE(EngineChain::ollamaIsInstalled(defaults, only(path))) << path.toStdString();
    EXPECT_FALSE(EngineChain::ollamaIsInstalled(defaults, only(QStringLiteral("/usr/bin/ollama"))));
    EXPECT_FALSE(EngineChain::ollamaIsInstalled(defaults, nothingExists()));

    // The paths are tested in order, and not at all when the host already answers.
    QStringList asked;
    auto recording = [&asked](const QString& p) { asked << p; return p == QStringLiteral("/usr/local/bin/ollama"); };
    EXPECT_TRUE(EngineChain::ollamaIsInstalled(defaults, recording));
    EXPECT_EQ(asked, paths.mid(0, 3));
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
