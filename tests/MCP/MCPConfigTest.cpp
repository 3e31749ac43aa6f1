#include "MCP/MCPConfig.h"

#include "Platform/AppPaths.h"
#include "Base/AtomicFile.h"
#include "Platform/UserDefaults.h"
#include "support/FakeKeychain.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

using nlohmann::json;

namespace {

const QRegularExpression kTokenForm(QStringLiteral("^[A-Za-z0-9_-]{43}$"));
const QString kItem = FakeKeychain::key(MCPConfig::kKeychainService, MCPConfig::kKeychainAccount);

std::optional<QString> tokenOf(Keychain& keychain, UserDefaults& defaults,
                               MCPConfig::RandomFill fill = MCPConfig::systemRandomFill, QString* error = nullptr) {
    const Keychain::Result result = QCoro::waitFor(MCPConfig::token(keychain, defaults, std::move(fill)));
    if (error) *error = result.error;
    return result.secret;
}

TEST(MCPConfigToken, MadeOnceStoredAndStable) {
    FakeKeychain keychain;
    UserDefaults defaults;
    const auto first = tokenOf(keychain, defaults);
    ASSERT_TRUE(first);
    EXPECT_TRUE(kTokenForm.match(*first).hasMatch()) << first->toStdString();
    EXPECT_EQ(keychain.items.value(kItem), *first);
    EXPECT_EQ(tokenOf(keychain, defaults), first);
    EXPECT_EQ(keychain.writes, 1);
    // Two new tokens differ.
    EXPECT_NE(MCPConfig::makeToken(MCPConfig::systemRandomFill), MCPConfig::makeToken(MCPConfig::systemRandomFill));
}

TEST(MCPConfigToken, StoredValuesEmptyReplacedOthersKept) {
    struct Case {
        const char* name;
        QString stored;
        bool replaced;
    };
    for (const Case& c : std::vector<Case>{{"empty", "", true}, {"odd form kept", "not base64 at all!", false},
                                           {"usual", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", false}}) {
        SCOPED_TRACE(c.name);
        FakeKeychain keychain;
        UserDefaults defaults;
        keychain.items.insert(kItem, c.stored);
        const auto token = tokenOf(keychain, defaults);
        ASSERT_TRUE(token);
        if (c.replaced) {
            EXPECT_TRUE(kTokenForm.match(*token).hasMatch());
            EXPECT_EQ(keychain.items.value(kItem), *token);
        } else {
            EXPECT_EQ(*token, c.stored);
            EXPECT_EQ(keychain.writes, 0);
        }
    }
}

TEST(MCPConfigToken, AnEarlierVersionsTokenMovesIntoTheKeychainOnce) {
    FakeKeychain keychain;
    UserDefaults defaults;
    defaults.set(MCPConfig::kLegacyTokenKey, QStringLiteral("legacy-token-value"));
    EXPECT_EQ(tokenOf(keychain, defaults), QStringLiteral("legacy-token-value"));
    EXPECT_FALSE(defaults.contains(MCPConfig::kLegacyTokenKey));
    EXPECT_EQ(keychain.items.value(kItem), QStringLiteral("legacy-token-value"));

    // A keychain that refuses it keeps the old key, so nothing is lost.
    FakeKeychain refusing;
    refusing.failWrites = true;
    UserDefaults kept;
    kept.set(MCPConfig::kLegacyTokenKey, QStringLiteral("legacy-token-value"));
    EXPECT_EQ(tokenOf(refusing, kept), QStringLiteral("legacy-token-value"));
    EXPECT_TRUE(kept.contains(MCPConfig::kLegacyTokenKey));
}

TEST(MCPConfigToken, NoRandomBytesOrAnUnreadableKeychainGiveNoToken) {
    FakeKeychain keychain;
    UserDefaults defaults;
    QString reason;
    const auto none = tokenOf(keychain, defaults, [](unsigned char*, std::size_t) { return false; }, &reason);
    EXPECT_FALSE(none);
    EXPECT_TRUE(keychain.items.isEmpty());
    EXPECT_FALSE(reason.isEmpty());
    // Unreadable is not absent: the user's token is not replaced.
    keychain.items.insert(kItem, QStringLiteral("kept"));
    keychain.failReads = true;
    EXPECT_FALSE(tokenOf(keychain, defaults, MCPConfig::systemRandomFill, &reason));
    EXPECT_EQ(keychain.items.value(kItem), QStringLiteral("kept"));
    EXPECT_TRUE(reason.contains(QStringLiteral("locked")));
}

TEST(MCPConfigToken, FixedBytesGiveTheirBase64URLForm) {
    const auto token = MCPConfig::makeToken([](unsigned char* bytes, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<unsigned char>(0xfb + i);  // '+' and '/' in Base64
        return true;
    });
    ASSERT_TRUE(token);
    EXPECT_EQ(token->size(), 43);
    EXPECT_FALSE(token->contains(u'+'));
    EXPECT_FALSE(token->contains(u'/'));
    EXPECT_FALSE(token->contains(u'='));
    EXPECT_TRUE(token->startsWith(QStringLiteral("-_")));
}

TEST(MCPConfigSwitch, OnlyAStoredTrueBooleanTurnsItOn) {
    struct Case {
        const char* name;
        QVariant value;
        bool enabled;
    };
    for (const Case& c : std::vector<Case>{{"absent", QVariant(), false},
                                           {"true", true, true},
                                           {"false", false, false},
                                           {"the text true", QStringLiteral("true"), false},
                                           {"the number 1", qint64(1), false}}) {
        SCOPED_TRACE(c.name);
        UserDefaults defaults;
        if (c.value.isValid()) defaults.set(MCPConfig::kEnabledKey, c.value);
        EXPECT_EQ(MCPConfig::isEnabled(defaults), c.enabled);
    }
}

TEST(MCPConfigDiscoveryFile, NamesPortTokenAndURLForTheUserAlone) {
    const mode_t previous = ::umask(022);
    QDir(MCPConfig::baseURL()).removeRecursively();
    ASSERT_TRUE(MCPConfig::writeDiscoveryFile(8, QStringLiteral("tok")));
    ::umask(previous);
    const QByteArray bytes = AtomicFile::read(MCPConfig::discoveryFilePath());
    const json file = json::parse(bytes.begin(), bytes.end(), nullptr, false);
    EXPECT_EQ(file, json({{"port", 8}, {"token", "tok"}, {"url", "http://127.0.0.1:8/mcp"}}));
    EXPECT_TRUE(file["port"].is_number_integer());
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(MCPConfig::discoveryFilePath()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(MCPConfig::baseURL()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // A second write names the second port only.
    ASSERT_TRUE(MCPConfig::writeDiscoveryFile(65535, QStringLiteral("tok")));
    const QByteArray again = AtomicFile::read(MCPConfig::discoveryFilePath());
    EXPECT_EQ(json::parse(again.begin(), again.end(), nullptr, false)["port"], 65535);
    MCPConfig::removeDiscoveryFile();
    EXPECT_FALSE(QFile::exists(MCPConfig::discoveryFilePath()));
    MCPConfig::removeDiscoveryFile();  // absent: nothing happens
}

TEST(MCPConfigDiscoveryFile, AFolderOthersCouldReadIsMadeOwnerOnlyFirst) {
    ASSERT_TRUE(AppFolders::ensureFolder(MCPConfig::baseURL()));
    MCPConfig::removeDiscoveryFile();
    ASSERT_EQ(::chmod(QFile::encodeName(MCPConfig::baseURL()).constData(), 0755), 0);
    ASSERT_TRUE(MCPConfig::writeDiscoveryFile(8, QStringLiteral("tok")));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(MCPConfig::baseURL()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    MCPConfig::removeDiscoveryFile();
}

TEST(MCPConfigSnippet, OneServerEntryWithTheBridgeAndTheDataFolderWhenItIsNotTheDefault) {
    const json plain = json::parse(
        MCPConfig::claudeDesktopConfigJSON("/opt/q/quillory-mcp-bridge", "", "/home/u").toStdString());
    EXPECT_EQ(plain, json({{"mcpServers", {{"Quillory", {{"command", "/opt/q/quillory-mcp-bridge"}}}}}}));
    const json standard = json::parse(MCPConfig::claudeDesktopConfigJSON("/b", "/home/u/.local/share/", "/home/u").toStdString());
    EXPECT_EQ(standard["mcpServers"]["Quillory"].size(), 1u);
    const json moved = json::parse(MCPConfig::claudeDesktopConfigJSON("/b", "/data/u", "/home/u").toStdString());
    EXPECT_EQ(moved["mcpServers"]["Quillory"], json({{"command", "/b"}, {"env", {{"XDG_DATA_HOME", "/data/u"}}}}));
    EXPECT_TRUE(MCPConfig::claudeDesktopConfigJSON().contains(QStringLiteral("quillory-mcp-bridge")));
}

}  // namespace
