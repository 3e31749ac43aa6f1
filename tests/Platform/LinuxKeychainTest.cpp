#include "Platform/LinuxKeychain.h"

#include "MCP/MCPConfig.h"
#include "Base/AtomicFile.h"
#include "Platform/SecretServiceModule.h"
#include "support/TestPaths.h"
#include "Platform/Logger.h"
#include "Platform/SystemClock.h"
#include "Platform/UserDefaults.h"
#include "support/EventLoopUtil.h"
#include "support/FakeSecretServiceClient.h"
#include "support/ManualClock.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

using nlohmann::json;

namespace {

const QString kService = QStringLiteral("ai.quillory.Quillory");
const QString kAccount = QStringLiteral("mcp-token");

// Lets a keychain call run on while the test moves the clock; the result lands in `out`.
QCoro::Task<> into(QCoro::Task<Keychain::Result> call, std::optional<Keychain::Result>& out) {
    out = co_await call;
}

int logged(const QString& needle) {
    int n = 0;
    for (const QString& line : Logger::sessionLines()) n += line.contains(needle) ? 1 : 0;
    return n;
}

struct Keyring {
    QTemporaryDir dir;
    FakeSecretServiceClient service;
    ManualClock clock;
    LinuxKeychain keychain{service, clock, dir.filePath("Quillory/keychain.json")};

    QString file() const { return keychain.fallbackFile(); }
    json fileContent() const {
        const QByteArray bytes = AtomicFile::read(file());
        return json::parse(bytes.begin(), bytes.end(), nullptr, false);
    }
    // Runs the call to its end, moving the clock on while it waits for the service.
    Keychain::Result run(QCoro::Task<Keychain::Result> call, double waitSeconds = 0) {
        std::optional<Keychain::Result> out;
        QCoro::Task<> running = into(std::move(call), out);
        testing_support::drainEvents();
        if (waitSeconds > 0) testing_support::advanceInSteps(clock, waitSeconds, 0.5);
        EXPECT_TRUE(out.has_value()) << "the call did not end";
        return out.value_or(Keychain::Result{std::nullopt, QStringLiteral("never ended")});
    }
};

TEST(LinuxKeychainStores, EachServiceAnswerDecidesWhereTheSecretGoesAndTheLogSaysWhich) {
    struct Case {
        const char* name;
        FakeSecretServiceClient::Mode mode;
        bool inService;
        QString logLine;
    };
    for (const Case& c : std::vector<Case>{
             {"the service stores it", FakeSecretServiceClient::Mode::answers, true, "Secrets are kept in the Secret Service"},
             {"the service fails", FakeSecretServiceClient::Mode::fails, false,
              "No Secret Service answered (Object does not exist at path “/org/freedesktop/secrets/collection/login”)"},
             {"the service never answers", FakeSecretServiceClient::Mode::silent, false,
              "No Secret Service answered (no answer within 3 s)"}}) {
        SCOPED_TRACE(c.name);
        Keyring k;
        k.service.mode = c.mode;
        const int before = logged(c.logLine);
        const Keychain::Result stored = k.run(k.keychain.write(kService, kAccount, "s3cret"), 3.5);
        EXPECT_TRUE(stored.ok()) << stored.error.toStdString();
        EXPECT_EQ(logged(c.logLine), before + 1);
        if (c.inService) {
            EXPECT_EQ(k.service.items.value(FakeSecretServiceClient::key(kService, kAccount)), "s3cret");
            EXPECT_FALSE(QFile::exists(k.file()));
        } else {
            EXPECT_TRUE(k.service.items.isEmpty());
            EXPECT_EQ(k.fileContent(), json({{kService.toStdString(), {{kAccount.toStdString(), "s3cret"}}}}));
            struct stat info {};
            ASSERT_EQ(::stat(QFile::encodeName(k.file()).constData(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, 0600u);
            EXPECT_EQ(logged(k.file() + QStringLiteral(", readable only by you")), 1);
        }
        // Whichever store took it, a read finds it.
        const Keychain::Result read = k.run(k.keychain.read(kService, kAccount), 3.5);
        EXPECT_TRUE(read.ok()) << read.error.toStdString();
        EXPECT_EQ(read.secret, QStringLiteral("s3cret"));
    }
}

TEST(LinuxKeychainStores, ASilentServiceIsGivenUpAfterTheTimeLimitAndItsRequestCancelled) {
    Keyring k;
    k.service.mode = FakeSecretServiceClient::Mode::silent;
    std::optional<Keychain::Result> out;
    QCoro::Task<> running = into(k.keychain.write(kService, kAccount, "s3cret"), out);
    testing_support::advanceInSteps(k.clock, 2.9, 0.5);
    EXPECT_FALSE(out.has_value()) << "given up before the limit";
    EXPECT_FALSE(QFile::exists(k.file()));
    ASSERT_EQ(k.service.open.size(), 1u);
    const quint64 request = k.service.open.begin()->first;
    testing_support::advanceInSteps(k.clock, 0.2, 0.1);
    ASSERT_TRUE(out.has_value());
    EXPECT_TRUE(out->ok());
    EXPECT_EQ(k.service.cancelled, QList<quint64>{request});
    EXPECT_TRUE(k.service.open.empty());
    EXPECT_EQ(k.fileContent()[kService.toStdString()][kAccount.toStdString()], "s3cret");
}

TEST(LinuxKeychainStores, WhileTheServicePromptsTheUsersAnswerIsWaitedForPastTheLimit) {
    Keyring k;
    k.service.mode = FakeSecretServiceClient::Mode::silent;
    EXPECT_EQ(k.keychain.placeOf(kService, kAccount).kind, Keychain::Place::Kind::unknown);
    std::optional<Keychain::Result> out;
    QCoro::Task<> running = into(k.keychain.write(kService, kAccount, "s3cret"), out);
    testing_support::drainEvents();
    ASSERT_EQ(k.service.open.size(), 1u);
    ASSERT_TRUE(k.service.lastPrompted);
    testing_support::advanceInSteps(k.clock, 1.0, 0.5);
    k.service.lastPrompted();  // the keyring shows its unlock prompt
    testing_support::advanceInSteps(k.clock, 60, 1);
    EXPECT_FALSE(out.has_value()) << "given up while the user was being asked";
    EXPECT_TRUE(k.service.cancelled.isEmpty());
    EXPECT_FALSE(QFile::exists(k.file()));

    // The user unlocks it: the secret is in the keyring and nowhere else.
    k.service.open.begin()->second({std::nullopt, {}});
    k.service.open.clear();
    testing_support::drainEvents();
    ASSERT_TRUE(out.has_value());
    EXPECT_TRUE(out->ok());
    EXPECT_FALSE(QFile::exists(k.file()));
    EXPECT_EQ(k.keychain.placeOf(kService, kAccount).kind, Keychain::Place::Kind::keyring);

    // The user dismisses the next prompt: the secret goes to the file, and the place says so.
    std::optional<Keychain::Result> second;
    QCoro::Task<> again = into(k.keychain.write(kService, kAccount, "n3w"), second);
    testing_support::drainEvents();
    k.service.lastPrompted();
    testing_support::advanceInSteps(k.clock, 10, 1);
    ASSERT_EQ(k.service.open.size(), 1u);
    k.service.open.begin()->second({std::nullopt, QStringLiteral("the keyring's prompt was dismissed")});
    k.service.open.clear();
    testing_support::drainEvents();
    ASSERT_TRUE(second.has_value());
    EXPECT_TRUE(second->ok());
    EXPECT_EQ(k.fileContent()[kService.toStdString()][kAccount.toStdString()], "n3w");
    const Keychain::Place place = k.keychain.placeOf(kService, kAccount);
    EXPECT_EQ(place.kind, Keychain::Place::Kind::file);
    EXPECT_EQ(place.file, k.file());
    EXPECT_EQ(logged("No Secret Service answered (the keyring's prompt was dismissed)"), 1);
}

// At start the token is looked up, and when there is none a new one is stored: with the keyring
// locked, a user who dismissed the first prompt is not shown a second one for the store, nor
// any later one until the next start. The token goes to the file at once.
TEST(LinuxKeychainStores, ADismissedPromptIsNotShownAgainInTheSameStart) {
    Keyring k;
    k.service.mode = FakeSecretServiceClient::Mode::silent;
    std::optional<Keychain::Result> looked;
    QCoro::Task<> looking = into(k.keychain.read(kService, kAccount), looked);
    testing_support::drainEvents();
    ASSERT_EQ(k.service.open.size(), 1u);
    k.service.lastPrompted();
    k.service.open.begin()->second({std::nullopt, QStringLiteral("the keyring's prompt was dismissed"), true});
    k.service.open.clear();
    testing_support::drainEvents();
    ASSERT_TRUE(looked.has_value());
    EXPECT_FALSE(looked->secret);

    const Keychain::Result stored = k.run(k.keychain.write(kService, kAccount, "t0ken"));
    EXPECT_TRUE(stored.ok());
    EXPECT_EQ(k.fileContent()[kService.toStdString()][kAccount.toStdString()], "t0ken");
    EXPECT_EQ(k.keychain.placeOf(kService, kAccount).kind, Keychain::Place::Kind::file);
    EXPECT_EQ(k.run(k.keychain.read(kService, QStringLiteral("other"))).secret, std::nullopt);
    EXPECT_EQ(k.service.asked, QStringList{QStringLiteral("lookup ") + FakeSecretServiceClient::key(kService, kAccount)})
        << "the keyring was asked again";
    EXPECT_TRUE(k.service.open.empty());

    // A failure that is no dismissal is asked again next time, as before.
    Keyring failing;
    failing.service.mode = FakeSecretServiceClient::Mode::fails;
    failing.run(failing.keychain.read(kService, kAccount));
    failing.run(failing.keychain.write(kService, kAccount, "t0ken"));
    EXPECT_EQ(failing.service.asked.size(), 2);
}

TEST(LinuxKeychainStores, AReadLooksInBothStores) {
    struct Case {
        const char* name;
        FakeSecretServiceClient::Mode mode;
        QString inService;   // empty: not there
        QByteArray file;     // empty: no file
        std::optional<QString> secret;
        bool error;
    };
    const QByteArray fileWithIt = R"({"ai.quillory.Quillory": {"mcp-token": "from-file"}})";
    const QByteArray fileWithout = R"({"other": {"x": "y"}})";
    for (const Case& c : std::vector<Case>{
             {"in the file only, the service silent", FakeSecretServiceClient::Mode::silent, "", fileWithIt, "from-file", false},
             {"in both: the file's is the later one", FakeSecretServiceClient::Mode::answers, "from-service", fileWithIt, "from-file", false},
             {"in the service only", FakeSecretServiceClient::Mode::answers, "from-service", fileWithout, "from-service", false},
             {"in neither", FakeSecretServiceClient::Mode::answers, "", {}, std::nullopt, false},
             {"in neither, the service fails", FakeSecretServiceClient::Mode::fails, "", fileWithout, std::nullopt, false},
             {"in neither, the service silent", FakeSecretServiceClient::Mode::silent, "", {}, std::nullopt, false},
             {"an unreadable file, the service has it", FakeSecretServiceClient::Mode::answers, "from-service", "not json", "from-service", false},
             {"an unreadable file, the service has none", FakeSecretServiceClient::Mode::answers, "", "not json", std::nullopt, true},
             {"an unreadable file, the service fails", FakeSecretServiceClient::Mode::fails, "", "not json", std::nullopt, true}}) {
        SCOPED_TRACE(c.name);
        Keyring k;
        k.service.mode = c.mode;
        if (!c.inService.isEmpty()) k.service.items.insert(FakeSecretServiceClient::key(kService, kAccount), c.inService);
        if (!c.file.isEmpty()) {
            QDir().mkpath(QFileInfo(k.file()).absolutePath());
            ASSERT_TRUE(AtomicFile::write(k.file(), c.file).isEmpty());
        }
        const Keychain::Result read = k.run(k.keychain.read(kService, kAccount), 3.5);
        EXPECT_EQ(read.secret, c.secret);
        EXPECT_EQ(!read.ok(), c.error) << read.error.toStdString();
        if (c.error) EXPECT_TRUE(read.error.contains(k.file())) << read.error.toStdString();
    }
}

TEST(LinuxKeychainStores, AStoreTheServiceTakesLaterRemovesTheFilesOlderCopy) {
    Keyring k;
    k.service.mode = FakeSecretServiceClient::Mode::fails;
    ASSERT_TRUE(k.run(k.keychain.write(kService, kAccount, "while-locked")).ok());
    ASSERT_TRUE(k.run(k.keychain.write("other.service", "x", "kept")).ok());
    k.service.mode = FakeSecretServiceClient::Mode::answers;
    ASSERT_TRUE(k.run(k.keychain.write(kService, kAccount, "renewed")).ok());
    EXPECT_EQ(k.run(k.keychain.read(kService, kAccount)).secret, QStringLiteral("renewed"));
    EXPECT_EQ(k.fileContent(), json({{"other.service", {{"x", "kept"}}}}));

    // A file it cannot understand is never written over, and the write says so.
    k.service.mode = FakeSecretServiceClient::Mode::fails;
    ASSERT_TRUE(AtomicFile::write(k.file(), "not json").isEmpty());
    const Keychain::Result refused = k.run(k.keychain.write(kService, kAccount, "x"));
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(AtomicFile::read(k.file()), "not json");
}

// The whole token road on a service that never answers: a token is made, kept in the file, and
// the same one is read back, all without waiting more than the limit per call.
TEST(LinuxKeychainStores, TheMCPTokenIsMadeAndKeptWhenTheServiceNeverAnswers) {
    Keyring k;
    k.service.mode = FakeSecretServiceClient::Mode::silent;
    UserDefaults defaults;
    const Keychain::Result made = k.run(MCPConfig::token(k.keychain, defaults, MCPConfig::systemRandomFill), 7);
    ASSERT_TRUE(made.ok()) << made.error.toStdString();
    ASSERT_TRUE(made.secret);
    EXPECT_EQ(made.secret->size(), 43);
    EXPECT_EQ(k.run(MCPConfig::token(k.keychain, defaults, MCPConfig::systemRandomFill), 7).secret, made.secret);
}

// The real keychain on the test session's Secret Service.
TEST(LinuxKeychain, KeepsSecretsInTheSecretService) {
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus here";
    QTemporaryDir dir;
    SecretServiceModule service(testing_support::keyringModule());
    SystemClock clock;
    LinuxKeychain keychain(service, clock, dir.filePath("keychain.json"));
    const QString name = QStringLiteral("ai.quillory.test.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const Keychain::Result none = QCoro::waitFor(keychain.read(name, "mcp-token"));
    EXPECT_FALSE(none.secret.has_value());
    EXPECT_TRUE(none.ok()) << none.error.toStdString();
    const auto token = MCPConfig::makeToken(MCPConfig::systemRandomFill);
    ASSERT_TRUE(token);
    ASSERT_TRUE(QCoro::waitFor(keychain.write(name, "mcp-token", *token)).ok());
    EXPECT_EQ(QCoro::waitFor(keychain.read(name, "mcp-token")).secret, token);
    ASSERT_TRUE(QCoro::waitFor(keychain.write(name, "mcp-token", "second")).ok());
    EXPECT_EQ(QCoro::waitFor(keychain.read(name, "mcp-token")).secret, QStringLiteral("second"));
    EXPECT_FALSE(QFile::exists(dir.filePath("keychain.json"))) << "the test session has a Secret Service";
}

// Without a Secret Service, in a child process whose session bus leads nowhere.
TEST(LinuxKeychainDeathTest, FallsBackToAnOwnerOnlyFileWithoutASecretService) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QTemporaryDir dir;
    const QString file = dir.filePath("Quillory/keychain.json");
    EXPECT_EXIT(
        {
            qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quillory-test-bus");
            SecretServiceModule service(testing_support::keyringModule());
            SystemClock clock;
            LinuxKeychain keychain(service, clock, file);
            UserDefaults defaults;
            const auto token = QCoro::waitFor(MCPConfig::token(keychain, defaults, MCPConfig::systemRandomFill)).secret;
            const QRegularExpression form(QStringLiteral("^[A-Za-z0-9_-]{43}$"));
            bool ok = token && form.match(*token).hasMatch();
            ok = ok && AtomicFile::read(file).contains(token->toUtf8());
            ok = ok && QCoro::waitFor(keychain.read(MCPConfig::kKeychainService, MCPConfig::kKeychainAccount)).secret == token;
            ok = ok && QCoro::waitFor(MCPConfig::token(keychain, defaults, MCPConfig::systemRandomFill)).secret == token;
            struct stat info {};
            ok = ok && ::stat(QFile::encodeName(file).constData(), &info) == 0 && (info.st_mode & 0777) == 0600;
            // A file it cannot understand is never written over.
            AtomicFile::write(file, "not json");
            ok = ok && !QCoro::waitFor(keychain.write("s", "a", "x")).ok() && AtomicFile::read(file) == "not json";
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
