// The coordinator's outside-event road over the real MCP server on loopback: the AI Tools and
// Enabled switches, the token renewal, the wait for the keyboard extensions, and opened links
// and action files.
#include "CoordinatorFixture.h"

#include "../MCP/MCPTestSupport.h"
#include "Actions/ActionImportRequest.h"
#include "Actions/ActionShare.h"
#include "App/SingleInstance.h"
#include "MCP/MCPConfig.h"
#include "MCP/MCPServer.h"
#include "Base/AtomicFile.h"
#include "Platform/Logger.h"
#include "Settings/ActionBuilderModel.h"
#include "Settings/SettingsWindowController.h"
#include "support/FakeKeychain.h"

#include "Settings/ActionBuilderModel.h"
#include "Settings/SettingsWindowController.h"

#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using nlohmann::json;

namespace {

const QString kFirstToken = QStringLiteral("tok_first0123456789-abcdefghijklmnopqrstuvwxy");

int loggedCount(const QString& needle) {
    int n = 0;
    for (const QString& line : Logger::sessionLines())
        if (line.contains(needle)) ++n;
    return n;
}

struct MCPRoad : CoordinatorFixture {
    FakeKeychain keychain;
    MCPConfig::RandomFill random;

    MCPRoad() {
        MCPConfig::removeDiscoveryFile();
        keychain.items.insert(FakeKeychain::key(MCPConfig::kKeychainService, MCPConfig::kKeychainAccount), kFirstToken);
    }
    ~MCPRoad() {
        coordinator.reset();
        MCPConfig::removeDiscoveryFile();
    }
    AppCoordinator& startedWithKeychain() {
        AppCoordinator::Environment env = environment();
        env.keychain = &keychain;
        if (random) env.random = random;
        coordinator = std::make_unique<AppCoordinator>(env);
        coordinator->start();
        testing_support::drainEvents();
        EXPECT_TRUE(settled());
        return *coordinator;
    }
    bool settled() { return testing_support::spinUntil([&] { return coordinator->mcpRoad().isMCPSettled(); }, 10000); }
    void flipAIToolsSwitch(bool on) {
        defaults->set(QStringLiteral("mcpEnabled"), on);
        Q_EMIT coordinator->settingsWindow().model()->mcpSettingsChanged();
    }
    // The server's start and stop lines of this session, in order.
    static QStringList serverLines() {
        QStringList out;
        for (const QString& line : Logger::sessionLines()) {
            if (line.contains(QStringLiteral("MCP server listening on"))) out << QStringLiteral("listening");
            if (line.contains(QStringLiteral("MCP server stopped"))) out << QStringLiteral("stopped");
        }
        return out;
    }
    static json discovery() {
        const QByteArray bytes = AtomicFile::read(MCPConfig::discoveryFilePath());
        return json::parse(bytes.begin(), bytes.end(), nullptr, false);
    }
    static int pingStatus(quint16 port, const QString& token) {
        const QByteArray body = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
        return mcp_test::exchange(port, mcp_test::post(body, {"Host: 127.0.0.1:" + QByteArray::number(port),
                                                               "Authorization: Bearer " + token.toUtf8(),
                                                               "Accept: application/json, text/event-stream",
                                                               "Content-Type: application/json"}))
            .status;
    }
    QString storedToken() const {
        return keychain.items.value(FakeKeychain::key(MCPConfig::kKeychainService, MCPConfig::kKeychainAccount));
    }
};

TEST(AppCoordinatorMCP, TheSwitchFlippedQuicklyStartsAndStopsInTurnAndEndsStopped) {
    MCPRoad f;
    AppCoordinator& c = f.startedWithKeychain();
    EXPECT_FALSE(c.mcpServer().isRunning());
    const QStringList before = MCPRoad::serverLines();
    for (int i = 0; i < 3; ++i) {
        f.flipAIToolsSwitch(true);
        f.flipAIToolsSwitch(false);
    }
    ASSERT_TRUE(f.settled());
    // Every start ran to its end before the stop behind it: none was cut short.
    const QStringList lines = MCPRoad::serverLines().mid(before.size());
    EXPECT_EQ(lines, (QStringList{"listening", "stopped", "listening", "stopped", "listening", "stopped"}));
    EXPECT_FALSE(c.mcpServer().isRunning());
    EXPECT_FALSE(QFile::exists(MCPConfig::discoveryFilePath()));
}

TEST(AppCoordinatorMCP, TheEnabledSwitchStopsAndStartsTheServerWhileAIToolsStayOn) {
    MCPRoad f;
    f.defaults->set(QStringLiteral("mcpEnabled"), true);
    AppCoordinator& c = f.startedWithKeychain();
    ASSERT_TRUE(c.mcpServer().isRunning());
    ASSERT_TRUE(QFile::exists(MCPConfig::discoveryFilePath()));
    c.statusMenuRoad().setEnabled(false);
    ASSERT_TRUE(f.settled());
    EXPECT_FALSE(c.mcpServer().isRunning());
    EXPECT_FALSE(QFile::exists(MCPConfig::discoveryFilePath()));
    EXPECT_TRUE(f.defaults->boolean(QStringLiteral("mcpEnabled")));
    c.statusMenuRoad().setEnabled(true);
    ASSERT_TRUE(f.settled());
    EXPECT_TRUE(c.mcpServer().isRunning());
    EXPECT_TRUE(QFile::exists(MCPConfig::discoveryFilePath()));
}

TEST(AppCoordinatorMCP, ARenewedTokenTakesEffectAtOnce) {
    MCPRoad f;
    f.defaults->set(QStringLiteral("mcpEnabled"), true);
    AppCoordinator& c = f.startedWithKeychain();
    ASSERT_TRUE(c.mcpServer().isRunning());
    ASSERT_EQ(MCPRoad::discovery()["token"], kFirstToken.toStdString());

    Q_EMIT c.settingsWindow().model()->regenerateMCPTokenRequested();
    ASSERT_TRUE(f.settled());
    ASSERT_TRUE(c.mcpServer().isRunning());
    const json file = MCPRoad::discovery();
    const QString renewed = QString::fromStdString(file.value("token", std::string()));
    EXPECT_NE(renewed, kFirstToken);
    EXPECT_EQ(renewed.size(), 43);
    EXPECT_EQ(renewed, f.storedToken());
    const quint16 port = quint16(file["port"].get<int>());
    EXPECT_EQ(MCPRoad::pingStatus(port, renewed), 200);
    EXPECT_EQ(MCPRoad::pingStatus(port, kFirstToken), 401);
    EXPECT_FALSE(c.settingsWindow().model()->callbacks().mcpTokenProblem()) << "nothing to say once a token is made";
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(MCPConfig::discoveryFilePath()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(AppCoordinatorMCP, ARenewalWhileOffIsStoredAndTheServerStaysOff) {
    MCPRoad f;
    AppCoordinator& c = f.startedWithKeychain();
    Q_EMIT c.settingsWindow().model()->regenerateMCPTokenRequested();
    ASSERT_TRUE(f.settled());
    EXPECT_NE(f.storedToken(), kFirstToken);
    EXPECT_FALSE(c.mcpServer().isRunning());
    EXPECT_FALSE(QFile::exists(MCPConfig::discoveryFilePath()));
}

TEST(AppCoordinatorMCP, WithoutRandomBytesTheOldTokenStaysAndTheLogSaysSo) {
    MCPRoad f;
    f.defaults->set(QStringLiteral("mcpEnabled"), true);
    f.random = [](unsigned char*, size_t) { return false; };
    AppCoordinator& c = f.startedWithKeychain();
    ASSERT_TRUE(c.mcpServer().isRunning());
    c.settingsWindow().show();
    Q_EMIT c.settingsWindow().model()->regenerateMCPTokenRequested();
    ASSERT_TRUE(f.settled());
    EXPECT_EQ(f.storedToken(), kFirstToken);
    EXPECT_EQ(MCPRoad::discovery()["token"], kFirstToken.toStdString());
    EXPECT_TRUE(c.mcpServer().isRunning());
    EXPECT_EQ(loggedCount(QStringLiteral("Could not make a new MCP token, the old one stays")), 1);
    // The open settings window says it beside the button, on the AI Tools tab.
    ASSERT_TRUE(c.settingsWindow().window());
    c.settingsWindow().model()->setSelectedTab(SettingsModel::SettingsTab::aiTools);
    const auto* said = c.settingsWindow().window()->findChild<QLabel*>(QStringLiteral("tokenProblem"));
    ASSERT_TRUE(said);
    EXPECT_FALSE(said->isHidden());
    EXPECT_TRUE(said->text().startsWith(QStringLiteral("Couldn’t make a new token; the old one still works: ")))
        << said->text().toStdString();
    c.settingsWindow().window()->hide();
}

TEST(AppCoordinatorMCP, WithoutTheKeyboardExtensionsQuilloryTellsOnceAndChecksEveryTwoSeconds) {
    MCPRoad f;
    f.defaults->set(QStringLiteral("pickTextTriggerEnabled"), true);
    f.keyTap.trusted = false;
    const QString prompt = QStringLiteral("the X server lacks the XTEST or RECORD extension");
    const int before = loggedCount(prompt);
    f.startedWithKeychain();
    EXPECT_EQ(loggedCount(prompt), before + 1);
    EXPECT_TRUE(f.coordinator->pasteKeysRoad().isTrustPolling());
    // The next start of the program polls again but says nothing more.
    f.coordinator.reset();
    AppCoordinator& again = f.startedWithKeychain();
    EXPECT_EQ(loggedCount(prompt), before + 1);
    EXPECT_TRUE(again.pasteKeysRoad().isTrustPolling());
    EXPECT_TRUE(f.defaults->boolean(QStringLiteral("didPromptAccessibility")));

    f.keyTap.trusted = true;
    f.clock.advance(1.9);
    EXPECT_FALSE(f.keyTap.running);  // not yet: the poll comes every 2 s
    f.clock.advance(0.1);
    EXPECT_TRUE(f.keyTap.running);
    EXPECT_FALSE(again.pasteKeysRoad().isTrustPolling());
    EXPECT_GE(loggedCount(QStringLiteral("XTEST and RECORD available — re-applying triggers")), 1);
}

TEST(AppCoordinatorMCP, OpenedLinksAndActionFilesAsATable) {
    MCPRoad f;
    AppCoordinator& c = f.startedWithKeychain();
    QTemporaryDir files;
    const auto action = [](const QString& name) {
        return QStringLiteral(R"({"format":"quillory-action","name":"%1","prompt":"Shout it","version":1})").arg(name).toUtf8();
    };
    const auto padded = [&](const QString& name, qsizetype size) {
        QByteArray bytes = action(name);
        return bytes + QByteArray(size - bytes.size(), ' ');
    };
    const auto file = [&](const QString& name, const QByteArray& bytes) {
        const QString path = files.filePath(name);
        AtomicFile::write(path, bytes);
        return QUrl::fromLocalFile(path);
    };
    const QString shareText = QStringLiteral("QUILLORY-ACTION-") +
                              QString::fromLatin1(action("Shared").toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    const QString fifo = files.filePath(QStringLiteral("a.quilloryaction"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString badFile = QStringLiteral("“x.QUILLORYACTION” isn’t a valid Quillory action file.");
    const QString badLink = QStringLiteral("That Quillory link didn’t contain a valid action.");

    struct Case {
        const char* name;
        std::function<QList<QUrl>()> urls;
        std::optional<QString> pendingBefore;
        std::optional<QString> pendingAfter;
        std::optional<QString> notice;
    };
    const std::vector<Case> cases{
        {"65,535 bytes are read", [&] { return QList<QUrl>{file("x.QUILLORYACTION", padded("Big", 65535))}; }, {}, QStringLiteral("Big"), {}},
        {"65,536 bytes are too many", [&] { return QList<QUrl>{file("x.QUILLORYACTION", padded("Big", 65536))}; }, {}, {}, badFile},
        {"a share text in a file", [&] { return QList<QUrl>{file("share.quilloryaction", shareText.toUtf8() + '\n')}; }, {}, QStringLiteral("Shared"), {}},
        {"a FIFO is refused at once", [&] { return QList<QUrl>{QUrl::fromLocalFile(fifo)}; }, {}, {},
         QStringLiteral("“a.quilloryaction” isn’t a valid Quillory action file.")},
        {"a capital letter in the scheme is no quillory link",
         [&] { return SingleInstance::urlsFromArguments({QStringLiteral("Quillory://import?d=") + shareText.mid(16)}); }, {}, {}, {}},
        {"a link without a valid action", [] { return QList<QUrl>{QUrl(QStringLiteral("quillory://x?d=bad"))}; }, {}, {}, badLink},
        {"two valid ones: the last is left",
         [&] { return QList<QUrl>{QUrl(QStringLiteral("quillory://import?d=") + shareText.mid(16)), file("b.quilloryaction", action("Later"))}; },
         {}, QStringLiteral("Later"), {}},
        {"an invalid one leaves the earlier pending action", [] { return QList<QUrl>{QUrl(QStringLiteral("quillory://x?d=bad"))}; }, QStringLiteral("Earlier"),
         QStringLiteral("Earlier"), badLink},
    };
    // The action waiting for the review, or the one the review already shows.
    const auto handedOver = [&]() -> std::optional<QString> {
        if (const auto& pending = c.importRequest().pending()) return pending->name;
        SettingsModel* view = c.settingsWindow().model();
        if (view && view->actionBuilder().draft().importedShare) return view->actionBuilder().draft().newActionName;
        return std::nullopt;
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        c.importRequest().setPending(std::nullopt);
        // The settings window's review takes a handed-over action: each row starts with none open.
        if (SettingsModel* view = c.settingsWindow().model()) view->actionBuilder().resetBuild();
        if (row.pendingBefore) c.importRequest().setPending(ActionShare::decode(action(*row.pendingBefore)));
        if (c.settingsWindow().isOpen()) c.settingsWindow().toggle();
        // Every refusal is logged with its notice: the count tells a new notice from an old one.
        const int refusals = loggedCount(QStringLiteral("is not a valid action share")) +
                             loggedCount(QStringLiteral("link did not carry a valid action"));
        c.copyRoad().handleOpenedFiles(row.urls());
        EXPECT_EQ(handedOver(), row.pendingAfter);
        if (row.pendingAfter && !row.pendingBefore) EXPECT_TRUE(c.settingsWindow().isOpen());
        EXPECT_EQ(loggedCount(QStringLiteral("is not a valid action share")) +
                      loggedCount(QStringLiteral("link did not carry a valid action")),
                  refusals + (row.notice ? 1 : 0));
        if (row.notice) {
            const auto* failed = f.popup().model().phase().as<PopupPhase::Failed>();
            EXPECT_EQ(failed ? std::optional<QString>(failed->message) : std::nullopt, row.notice);
        }
    }
    EXPECT_GE(loggedCount(QStringLiteral("Opened action file x.QUILLORYACTION — review")), 1);
    EXPECT_GE(loggedCount(QStringLiteral("Opened file a.quilloryaction is not a valid action share")), 1);
    c.importRequest().setPending(std::nullopt);
    if (c.settingsWindow().isOpen()) c.settingsWindow().toggle();
}

}  // namespace
