// The engines a fresh profile meets on Linux, through the whole program: the Engine pane, the
// status menu and a run's outcome, with the real Ollama and local-model engines.
#include "App/CoordinatorFixture.h"

#include "MenuBar/MenuBarModel.h"
#include "Providers/MLXProvider.h"
#include "Providers/OllamaProvider.h"
#include "Settings/SettingsWindow.h"
#include "Settings/SettingsWindowController.h"
#include "support/FakeOllamaServer.h"

#include <QAbstractButton>
#include <QLabel>

#include <gtest/gtest.h>

namespace {

using testing_support::spinUntil;

// A coordinator over the program's own Ollama and local-model engines, on a profile that never
// chose an engine (the stored default stays as it is).
AppCoordinator& startedWithRealEngines(CoordinatorFixture& f, const QString& ollamaHost) {
    f.defaults->remove(QStringLiteral("preferredEngine"));
    f.defaults->set(QStringLiteral("ollamaHost"), ollamaHost);
    AppCoordinator::Environment env = f.environment();
    env.ollamaProvider = std::make_shared<OllamaProvider>(f.ollamaCache, f.clock, *f.defaults, f.network);
    env.mlxProvider = std::make_shared<MLXProvider>(f.localModel);
    f.coordinator = std::make_unique<AppCoordinator>(std::move(env));
    f.coordinator->start();
    testing_support::drainEvents();
    return *f.coordinator;
}

QStringList menuTitles(const QList<MenuEntry>& entries) {
    QStringList titles;
    for (const MenuEntry& e : entries) titles << e.title << menuTitles(e.children);
    return titles;
}

QStringList paneTexts(const QWidget* pane) {
    QStringList texts;
    for (const QLabel* label : pane->findChildren<QLabel*>()) texts << label->text();
    for (const QAbstractButton* button : pane->findChildren<QAbstractButton*>()) texts << button->text();
    return texts;
}

QString failure(CoordinatorFixture& f) {
    const auto* failed = f.popup().model().phase().as<PopupPhase::Failed>();
    return failed ? failed->message : QString();
}

TEST(AppCoordinatorEngines, AFreshProfileMeetsNoAppleEngineAnywhere) {
    CoordinatorFixture f;
    // An address where nothing listens any more.
    const QString host = [] {
        const FakeOllamaServer gone;
        return gone.baseAddress();
    }();
    AppCoordinator& c = startedWithRealEngines(f, host);

    // The status menu's engine rows: the two engines that run here, once checked.
    c.menuBar().menuWillOpen();
    ASSERT_TRUE(spinUntil([&] { return !menuTitles(c.menuBar().entries()).join('|').contains("checking"); }));
    const QStringList menu = menuTitles(c.menuBar().entries());
    EXPECT_TRUE(menu.contains(QStringLiteral("Local Model: not downloaded"))) << menu.join('|').toStdString();
    EXPECT_TRUE(menu.filter(QStringLiteral("Ollama: ")).size() == 1) << menu.join('|').toStdString();
    EXPECT_TRUE(menu.filter(QStringLiteral("Apple")).isEmpty()) << menu.join('|').toStdString();
    c.menuBar().menuDidClose();

    // The Engine pane.
    c.settingsWindow().show();
    ASSERT_TRUE(c.settingsWindow().model());
    c.settingsWindow().model()->setSelectedTab(SettingsModel::SettingsTab::engine);
    testing_support::drainEvents();
    auto* window = qobject_cast<SettingsWindow*>(c.settingsWindow().window());
    ASSERT_TRUE(window);
    const QWidget* pane = window->pane(SettingsModel::SettingsTab::engine);
    ASSERT_TRUE(pane);
    const QStringList texts = paneTexts(pane);
    EXPECT_TRUE(texts.contains(QStringLiteral("Ollama (local server)"))) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.filter(QStringLiteral("Apple")).isEmpty()) << texts.join('|').toStdString();

    // A run with no engine at all says what to do.
    const CopyEvent event = f.copy(QStringLiteral("teh cat"));
    c.copyRoad().handleCopy(event);
    c.copyRoad().runCopyPrompt(QStringLiteral("Make it French"), event);
    ASSERT_TRUE(spinUntil([&] { return !failure(f).isEmpty(); }, 20000));
    const QString message = failure(f);
    EXPECT_FALSE(message.contains(QStringLiteral("Apple"))) << message.toStdString();
    EXPECT_TRUE(message.startsWith(QStringLiteral("No AI engine is available \u2014 Local Model: not downloaded; Ollama: ")))
        << message.toStdString();
    EXPECT_TRUE(message.endsWith(QStringLiteral(". Install Ollama and run `ollama pull gemma3:4b`, or download the "
                                                "local model in Settings \u2192 Engine.")))
        << message.toStdString();
    EXPECT_FALSE(f.defaults->value(QStringLiteral("preferredEngine")).isValid()) << "nothing was stored";
}

TEST(AppCoordinatorEngines, TheStoredDefaultRunsOnALoopbackOllama) {
    CoordinatorFixture f;
    FakeOllamaServer server;
    server.models = {QStringLiteral("m")};
    server.capabilities.insert(QStringLiteral("m"), {QStringLiteral("completion")});
    server.chat.lines = {{FakeOllamaServer::contentLine(QStringLiteral("Le chat")), 0}, {FakeOllamaServer::doneLine(), 0}};
    AppCoordinator& c = startedWithRealEngines(f, server.baseAddress());
    f.defaults->set(QStringLiteral("preferredEngine"), QStringLiteral("apple"));

    const CopyEvent event = f.copy(QStringLiteral("the cat"));
    c.copyRoad().handleCopy(event);
    c.copyRoad().runCopyPrompt(QStringLiteral("Make it French"), event);
    ASSERT_TRUE(spinUntil([&] { return f.popup().model().phase().is(PopupPhase::done) || !failure(f).isEmpty(); }, 20000));
    EXPECT_TRUE(f.popup().model().phase().is(PopupPhase::done)) << failure(f).toStdString();
    EXPECT_EQ(server.count("/api/chat"), 1);
    const auto* done = f.popup().model().phase().as<PopupPhase::Done>();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->engine, QStringLiteral("Ollama"));
    EXPECT_EQ(f.pasteboard.string(PasteboardType::string), std::optional<QString>(QStringLiteral("Le chat")));
    EXPECT_EQ(f.defaults->string(QStringLiteral("preferredEngine")), QStringLiteral("apple")) << "not rewritten";
}

}  // namespace
