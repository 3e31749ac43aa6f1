// The AI Tools tab: installed copies found in the clients' extension folders (in a temporary
// XDG_CONFIG_HOME), labels and status lines by version, the install hand-off and its fallback,
// the switch's order of work, the copied snippet and the token renewal, the server's problem.
#include "Settings/SettingsFixture.h"

#include "Clipboard/ClipboardWriter.h"
#include "Settings/AIToolsSectionView.h"
#include "Settings/AIToolsModel.h"
#include "support/FakePasteboard.h"
#include "support/FakeWorkspace.h"
#include "support/MissingCollaborator.h"
#include "support/WaitFor.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using settings_test::SettingsFixture;
using Tone = SectionText::Tone;

namespace {

class AIToolsModelTest : public ::testing::Test, protected SettingsFixture {
protected:
    AIToolsModelTest() {
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        QFile bridge(dir.filePath("quillory-mcp-bridge"));
        bridge.open(QIODevice::WriteOnly);
        bridge.write("#!/bin/sh\n");
    }
    ~AIToolsModelTest() override { qunsetenv("XDG_CONFIG_HOME"); }

    SettingsModel& view(const QString& appVersion = "1.10") {
        if (!m_view) {
            SettingsModel::Environment e = environment();
            e.aiTools.hasAppVersion = true;
            e.aiTools.appVersion = appVersion;
            e.aiTools.workspace = &workspace;
            e.aiTools.pasteboard = &pasteboard;
            e.aiTools.claudeExtensions = config.filePath("Claude/Claude Extensions");
            e.aiTools.zentokExtensions = config.filePath("zentok/mcp/extensions");
            e.aiTools.bundle.bridgePath = dir.filePath("quillory-mcp-bridge");
            e.aiTools.bundle.outputFolder = dir.filePath("support");
            e.aiTools.bundle.withIcon = false;
            SettingsModel::Callbacks callbacks;
            callbacks.mcpServerProblem = [this] { return problem; };
            callbacks.mcpTokenProblem = [this] { return tokenProblem; };
            callbacks.mcpTokenPlace = [this] { return tokenPlace; };
            m_view = std::make_unique<SettingsModel>(callbacks, e);
            QObject::connect(m_view.get(), &SettingsModel::mcpSettingsChanged, [this] {
                const auto& m = m_view->aiTools();
                calls << QStringLiteral("change stored=%1 copied=%2 claude=%3")
                             .arg(defaults.boolean("mcpEnabled"))
                             .arg(m.configCopied())
                             .arg(m.installedExtension() ? m.installedExtension()->version.value_or("-") : "none");
            });
            QObject::connect(m_view.get(), &SettingsModel::regenerateMCPTokenRequested, [this] { calls << "regenerate"; });
        }
        return *m_view;
    }
    AIToolsModel& model() { return view().aiTools(); }

    // An installed copy as a client keeps it: a folder with its manifest.
    void install(const QString& client, const QString& folder, const std::optional<QString>& version,
                 const QString& name = "Quillory") {
        const QString path = config.filePath(client + "/" + folder);
        QDir().mkpath(path);
        nlohmann::json manifest{{"name", name.toStdString()}};
        if (version) manifest["version"] = version->toStdString();
        QFile file(path + "/manifest.json");
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray::fromStdString(manifest.dump()));
    }
    void installInClaude(const std::optional<QString>& version) {
        install("Claude/Claude Extensions", "ant.dir.quillory", version);
    }

    QTemporaryDir config;
    FakeWorkspace workspace;
    FakePasteboard pasteboard;
    QStringList calls;
    std::optional<QString> problem;
    std::optional<QString> tokenProblem;
    Keychain::Place tokenPlace;
    std::unique_ptr<SettingsModel> m_view;
};

TEST_F(AIToolsModelTest, EveryPlaceHasToBeHandedInAndAMissingOneIsNamed) {
    using Env = AIToolsModel::Environment;
    testing_support::expectEachMissingOneIsNamed<Env>(
        {
            {"workspace", [](Env& e) { e.workspace = nullptr; }},
            {"pasteboard", [](Env& e) { e.pasteboard = nullptr; }},
            {"archive writer", [](Env& e) { e.bundle.archiveWriter = nullptr; }},
            {"bridge program", [](Env& e) { e.bundle.bridgePath.clear(); }},
            {"bundle output folder", [](Env& e) { e.bundle.outputFolder.clear(); }},
            {"Claude extensions folder", [](Env& e) { e.claudeExtensions.clear(); }},
            {"zentok extensions folder", [](Env& e) { e.zentokExtensions.clear(); }},
        },
        [this] {
            Env e = environment().aiTools;
            e.workspace = &workspace;
            e.pasteboard = &pasteboard;
            e.bundle.archiveWriter = &zipWriter;
            return e;
        },
        [this](Env env) { AIToolsModel built(view().table(), {}, std::move(env)); });
}

TEST_F(AIToolsModelTest, InstalledCopiesAndTheirVersions) {
    struct Case {
        std::optional<QString> installed;
        QString app;
        QString button;
        AIToolsModel::Line line;
    };
    const QList<Case> cases = {
        {std::nullopt, "1.10", "Install Extension",
         {"One click installs Quillory into Claude Desktop — no config file, no Node. Then ask Claude about your "
          "clipboard.",
          Tone::secondary, ""}},
        {"1.9", "1.10", "Update Extension",
         {"Installed in Claude Desktop (v1.9). This build ships v1.10 — update to get the latest tools.", Tone::orange,
          "arrow.up.circle.fill"}},
        {"1.10", "1.9", "Reinstall Extension", {"Installed in Claude Desktop (v1.10).", Tone::green, "checkmark.circle.fill"}},
        {"2.0", "2.0", "Reinstall Extension", {"Installed in Claude Desktop (v2.0).", Tone::green, "checkmark.circle.fill"}},
        {"", "2.0", "Reinstall Extension", {"Installed in Claude Desktop.", Tone::green, "checkmark.circle.fill"}},
    };
    for (const Case& c : cases) {
        m_view.reset();
        QDir(config.filePath("Claude")).removeRecursively();
        if (c.installed) installInClaude(c.installed->isEmpty() ? std::nullopt : c.installed);
        view(c.app);
        model().rescan();
        EXPECT_EQ(model().claudeButtonTitle(), c.button) << c.installed.value_or("none").toStdString();
        EXPECT_EQ(model().claudeStatus(), c.line) << c.installed.value_or("none").toStdString();
    }
    // A folder whose manifests name something else, or none, is no installed copy.
    m_view.reset();
    QDir(config.filePath("Claude")).removeRecursively();
    install("Claude/Claude Extensions", "other", "1.0", "Other");
    model().rescan();
    EXPECT_FALSE(model().installedExtension());
}

TEST_F(AIToolsModelTest, ZentokHasNoLinuxFormButACopyIsStillReported) {
    model().rescan();
    EXPECT_FALSE(model().zentokButtonEnabled());
    EXPECT_EQ(model().zentokButtonTitle(), "Install in Zentok");
    EXPECT_EQ(model().zentokStatus().text, "Zentok isn’t available on Linux.");

    install("zentok/mcp/extensions", "quillory", "1.9");
    model().rescan();
    EXPECT_EQ(model().zentokButtonTitle(), "Update in Zentok");
    EXPECT_EQ(model().zentokStatus().text,
              "Installed in Zentok (v1.9). This build ships v1.10 — update to get the latest tools.");
    EXPECT_FALSE(model().zentokButtonEnabled());

    defaults.set("mcpEnabled", true);
    AIToolsSectionView section(model());
    EXPECT_FALSE(section.zentokButton()->isEnabled());
}

TEST_F(AIToolsModelTest, ASwitchChangeResetsCopiedRescansThenTellsTheCoordinator) {
    model().copyConfig();
    ASSERT_TRUE(model().configCopied());
    installInClaude("1.2");  // installed while the tab was open: the switch rescans first
    model().setEnabled(true);
    model().setEnabled(true);  // no change, nothing done
    model().setEnabled(false);
    EXPECT_EQ(calls, (QStringList{"change stored=1 copied=0 claude=1.2", "change stored=0 copied=0 claude=1.2"}));

    // With the switch off, only the switch and the description show.
    AIToolsSectionView section(model());
    EXPECT_FALSE(section.details()->isVisibleTo(&section));
    section.toggle()->click();
    EXPECT_TRUE(section.details()->isVisibleTo(&section));
    EXPECT_FALSE(section.manualSetup()->isVisibleTo(&section)) << "the manual setup starts collapsed";
    EXPECT_TRUE(defaults.boolean("mcpEnabled"));
}

TEST_F(AIToolsModelTest, InstallOpensTheBundleOrShowsItWithTheHint) {
    testing_support::waitFor(model().installInClaude());
    const QString bundle = dir.filePath("support/Quillory.mcpb");
    ASSERT_TRUE(QFileInfo::exists(bundle));
    ASSERT_EQ(workspace.opened.size(), 1);
    EXPECT_EQ(workspace.opened[0].first, QUrl::fromLocalFile(bundle));
    EXPECT_FALSE(model().extensionError());

    // No program takes the file: it is shown in the file manager instead.
    workspace.handlesFiles = false;
    testing_support::waitFor(model().installInClaude());
    EXPECT_EQ(workspace.opened.size(), 1);
    EXPECT_EQ(workspace.revealed, QStringList{bundle});
    EXPECT_EQ(model().extensionError(),
              "Saved Quillory.mcpb — if it didn’t open, make sure Claude Desktop is installed, then double-click it.");

    // A failed build says why, naming the folder the helper belongs in, and opens nothing.
    defaults.set("mcpEnabled", true);
    AIToolsSectionView section(model());
    QFile::remove(dir.filePath("quillory-mcp-bridge"));
    testing_support::waitFor(model().installInClaude());
    const QString missing = "The Quillory helper is missing from the program’s folder (" + dir.path() + ").";
    EXPECT_EQ(model().extensionError(), missing);
    QStringList shown;
    for (const QLabel* label : section.findChildren<QLabel*>())
        if (label->isVisibleTo(&section)) shown << label->text();
    EXPECT_TRUE(shown.contains(missing)) << shown.join('\n').toStdString();
    EXPECT_EQ(workspace.revealed.size(), 1);
}

TEST_F(AIToolsModelTest, TheSnippetIsAnOrdinaryCopyWithoutTheToken) {
    const nlohmann::json snippet = nlohmann::json::parse(model().configSnippet().toStdString());
    ASSERT_TRUE(snippet["mcpServers"]["Quillory"]["command"].is_string());
    // The bridge's path is the build folder's, which may itself hold the word: it is left out of the search.
    nlohmann::json withoutPath = snippet;
    withoutPath["mcpServers"]["Quillory"]["command"] = "";
    EXPECT_EQ(QString::fromStdString(withoutPath.dump()).indexOf("token", 0, Qt::CaseInsensitive), -1);

    defaults.set("mcpEnabled", true);
    AIToolsSectionView section(model());
    EXPECT_EQ(section.copyButton()->text(), "Copy config");
    section.copyButton()->click();
    EXPECT_EQ(section.copyButton()->text(), "Copied");
    ASSERT_EQ(pasteboard.writes.size(), 1);
    ASSERT_EQ(pasteboard.writes[0].size(), 1) << "no own-write marker: the history records it";
    EXPECT_EQ(pasteboard.writes[0][0].type, PasteboardType::string);
    EXPECT_EQ(QString::fromUtf8(pasteboard.writes[0][0].data), model().configSnippet());

    // A regeneration that fails says so beside its button and leaves the copied config alone.
    tokenProblem = "Couldn’t make a new token; the old one still works: no random bytes";
    section.regenerateButton()->click();
    EXPECT_EQ(calls, QStringList{"regenerate"});
    view().notifyMCPServerState();
    EXPECT_EQ(section.copyButton()->text(), "Copied");
    EXPECT_FALSE(section.tokenProblemLabel()->isHidden());
    EXPECT_EQ(section.tokenProblemLabel()->text(), *tokenProblem);

    // One that makes a new token: the copied config is stale and the problem is gone.
    tokenProblem.reset();
    section.regenerateButton()->click();
    view().notifyMCPServerState();
    EXPECT_EQ(section.copyButton()->text(), "Copy config");
    EXPECT_TRUE(section.tokenProblemLabel()->isHidden());
    EXPECT_EQ(pasteboard.writes.size(), 1) << "the clipboard is not touched";
}

TEST_F(AIToolsModelTest, AServerThatCouldNotStartSaysWhyUnderTheSwitch) {
    problem = "The AI tools server couldn’t start: the keychain is locked";
    AIToolsSectionView section(model());
    EXPECT_TRUE(model().serverProblem().isEmpty()) << "nothing to say while the switch is off";
    defaults.set("mcpEnabled", true);
    view().notifyMCPServerState();
    EXPECT_EQ(section.problem()->text(), *problem);
    EXPECT_TRUE(section.problem()->isVisibleTo(&section));
    EXPECT_EQ(section.problem()->palette().color(QPalette::WindowText), SectionText::color(Tone::red));
    problem.reset();
    view().notifyMCPServerState();
    EXPECT_FALSE(section.problem()->isVisibleTo(&section));
}

TEST_F(AIToolsModelTest, OneLineSaysWhereTheTokenIsKept) {
    AIToolsSectionView section(model());
    defaults.set("mcpEnabled", true);
    view().notifyMCPServerState();
    EXPECT_FALSE(section.tokenPlaceLabel()->isVisibleTo(&section)) << "nothing known yet";

    tokenPlace = {Keychain::Place::Kind::keyring, {}};
    view().notifyMCPServerState();
    EXPECT_EQ(section.tokenPlaceLabel()->text(), "The token is kept in your keyring (the Secret Service).");
    EXPECT_TRUE(section.tokenPlaceLabel()->isVisibleTo(&section));

    // The keyring's prompt was dismissed: the file, named.
    tokenPlace = {Keychain::Place::Kind::file, "/home/u/.local/share/Quillory/keychain.json"};
    view().notifyMCPServerState();
    EXPECT_EQ(section.tokenPlaceLabel()->text(),
              "The token is kept in the file /home/u/.local/share/Quillory/keychain.json, which only you can read: the "
              "keyring did not take it.");
    EXPECT_TRUE(section.tokenPlaceLabel()->isVisibleTo(&section));

    defaults.set("mcpEnabled", false);
    view().notifyMCPServerState();
    EXPECT_TRUE(model().tokenPlace().isEmpty());
}

}  // namespace
