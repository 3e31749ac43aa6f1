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
    QStringList order(const EngineChain::PathExists& exists) const {
        QStringList ids;
        for (const auto& e : EngineChain::resolve(apple, ollama, mlx, defaults, exists)) ids << e->id();
        return ids;
    }

    UserDefaults defaults;
    LLMProviderPtr apple = FakeProvider::make(QStringLiteral("apple"), {});
    LLMProviderPtr ollama = FakeProvider::make(QStringLiteral("ollama"), {});
    LLMProviderPtr mlx = FakeProvider::make(QStringLiteral("mlx"), {});
};

EngineChain::PathExists nothingExists() {
    return [](const QString&) { return false; };
}
EngineChain::PathExists only(QString path) {
    return [path](const QString& p) { return p == path; };
}

TEST_F(EngineChainTest, OrderFollowsThePreferredEngineExactly) {
    struct Case {
        std::optional<QString> preferred;
        std::optional<QString> host;
        bool installPathExists;
        QStringList expected;
    };
    const QStringList appleMlxOllama{"apple", "mlx", "ollama"};
    const QStringList appleOllamaMlx{"apple", "ollama", "mlx"};
    const std::vector<Case> cases = {
        {QStringLiteral("ollama"), std::nullopt, false, {"ollama", "apple", "mlx"}},
        {QStringLiteral("mlx"), std::nullopt, true, {"mlx", "apple", "ollama"}},
        {QStringLiteral("ollama"), std::nullopt, true, {"ollama", "apple", "mlx"}},
        {std::nullopt, std::nullopt, false, appleMlxOllama},
        {QStringLiteral("apple"), std::nullopt, false, appleMlxOllama},
        {QStringLiteral("apple"), std::nullopt, true, appleOllamaMlx},
        // Letter case matters: these are unknown values and give the default order.
        {QStringLiteral("Ollama"), std::nullopt, false, appleMlxOllama},
        {QStringLiteral("MLX"), std::nullopt, false, appleMlxOllama},
        {QStringLiteral("something"), QStringLiteral("http://10.0.0.2:11434"), false, appleOllamaMlx},
        {std::nullopt, OllamaProvider::defaultHost(), false, appleMlxOllama},
        {std::nullopt, QString(), false, appleMlxOllama},
        {std::nullopt, QStringLiteral("http://localhost:11434"), false, appleOllamaMlx},
    };
    for (const Case& c : cases) {
        defaults.remove(QStringLiteral("preferredEngine"));
        defaults.remove(QStringLiteral("ollamaHost"));
        if (c.preferred) defaults.set(QStringLiteral("preferredEngine"), *c.preferred);
        if (c.host) defaults.set(QStringLiteral("ollamaHost"), *c.host);
        const auto exists = c.installPathExists ? only(QStringLiteral("/usr/local/bin/ollama")) : nothingExists();
        EXPECT_EQ(order(exists), c.expected)
            << "preferred=" << c.preferred.value_or("<none>").toStdString()
            << " host=" << c.host.value_or("<none>").toStdString() << " path=" << c.installPathExists;
    }
}

TEST_F(EngineChainTest, SettingIsReadAtEveryCall) {
    defaults.set(QStringLiteral("preferredEngine"), QStringLiteral("mlx"));
    EXPECT_EQ(order(nothingExists()).first(), QStringLiteral("mlx"));
    defaults.set(QStringLiteral("preferredEngine"), QStringLiteral("ollama"));
    EXPECT_EQ(order(nothingExists()).first(), QStringLiteral("ollama"));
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

TEST_F(EngineChainTest, InstallCheckIsSkippedWhenAnEngineIsPreferred) {
    int asked = 0;
    auto counting = [&asked](const QString&) { ++asked; return true; };
    defaults.set(QStringLiteral("preferredEngine"), QStringLiteral("mlx"));
    order(counting);
    defaults.set(QStringLiteral("preferredEngine"), QStringLiteral("ollama"));
    order(counting);
    EXPECT_EQ(asked, 0);
}

}  // namespace
