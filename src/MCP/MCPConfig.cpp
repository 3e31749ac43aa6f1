#include "MCP/MCPConfig.h"

#include "Platform/StoredSettings.h"

#include "Platform/AppPaths.h"
#include "Base/AtomicFile.h"
#include "Base/CompanionProgram.h"
#include "Platform/Keychain.h"
#include "Platform/Logger.h"
#include "Platform/UserDefaults.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVariant>

#include <nlohmann/json.hpp>

#include <cerrno>

#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const Logger& log() {
    static const Logger logger(QStringLiteral("mcp"));
    return logger;
}
}  // namespace

namespace MCPConfig {

bool systemRandomFill(unsigned char* bytes, std::size_t count) {
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = ::getrandom(bytes + got, count - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        got += std::size_t(n);
    }
    return true;
}


bool isEnabled(const UserDefaults& defaults) {
    return StoredSettings::boolean(kEnabledKey, defaults);
}

std::optional<QString> makeToken(const RandomFill& fill) {
    QByteArray bytes(32, '\0');
    if (!fill || !fill(reinterpret_cast<unsigned char*>(bytes.data()), std::size_t(bytes.size()))) return std::nullopt;
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QCoro::Task<Keychain::Result> token(Keychain& keychain, UserDefaults& defaults, RandomFill fill) {
    QCoro::Task<Keychain::Result> reading = keychain.read(kKeychainService, kKeychainAccount);
    const Keychain::Result stored = co_await reading;
    if (!stored.ok()) {
        // Unreadable is not absent: making a new token here would replace the user's.
        co_return Keychain::Result{std::nullopt, QStringLiteral("the keychain could not be read: %1").arg(stored.error)};
    }
    if (stored.secret && !stored.secret->isEmpty()) co_return stored;

    const QVariant legacy = defaults.value(kLegacyTokenKey);
    if (legacy.typeId() == QMetaType::QString && !legacy.toString().isEmpty()) {
        const QString taken = legacy.toString();
        QCoro::Task<Keychain::Result> moving = keychain.write(kKeychainService, kKeychainAccount, taken);
        const Keychain::Result moved = co_await moving;
        if (moved.ok())
            defaults.remove(kLegacyTokenKey);
        else
            log().error(QStringLiteral("Could not move the MCP token into the keychain: %1").arg(moved.error));
        co_return Keychain::Result{taken, {}};
    }
    QCoro::Task<Keychain::Result> making = regenerateToken(keychain, std::move(fill));
    Keychain::Result made = co_await making;
    co_return made;
}

QCoro::Task<Keychain::Result> regenerateToken(Keychain& keychain, RandomFill fill) {
    const std::optional<QString> made = makeToken(fill);
    if (!made) co_return Keychain::Result{std::nullopt, QStringLiteral("the system gave no random bytes for the MCP token")};
    QCoro::Task<Keychain::Result> storing = keychain.write(kKeychainService, kKeychainAccount, *made);
    const Keychain::Result stored = co_await storing;
    if (!stored.ok())
        co_return Keychain::Result{std::nullopt, QStringLiteral("the keychain did not store the MCP token: %1").arg(stored.error)};
    co_return Keychain::Result{made, {}};
}

QString baseURL() { return AppPaths::applicationSupport(); }

QString discoveryFilePath() { return QDir(baseURL()).filePath(kDiscoveryFileName); }

namespace {

bool writeDiscoveryObject(const nlohmann::json& object) {
    const QString folder = baseURL();
    if (!AppFolders::ensureFolder(folder)) {
        log().error(QStringLiteral("Failed to write mcp.json: %1").arg(QStringLiteral("cannot create %1").arg(folder)));
        return false;
    }
    // The token must never sit where others can read it: the folder has to be ours alone.
    struct stat info {};
    const QByteArray folderName = QFile::encodeName(folder);
    if (::stat(folderName.constData(), &info) != 0 || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
        log().error(QStringLiteral("Failed to write mcp.json: %1")
                        .arg(QStringLiteral("%1 is not readable by you alone").arg(folder)));
        return false;
    }
    const QString failure = AtomicFile::write(discoveryFilePath(), QByteArray::fromStdString(object.dump(2)) + '\n',
                                              AtomicFile::kOwnerOnly);
    if (!failure.isEmpty()) {
        log().error(QStringLiteral("Failed to write mcp.json: %1").arg(failure));
        return false;
    }
    return true;
}

}  // namespace

bool writeDiscoveryFile(quint16 port, const QString& token) {
    nlohmann::json object = nlohmann::json::object();
    object["port"] = int(port);
    object["token"] = token.toStdString();
    object["url"] = QStringLiteral("http://127.0.0.1:%1/mcp").arg(port).toStdString();
    return writeDiscoveryObject(object);
}

bool writeWaitingForKeyring() {
    // The process id lets a reader tell a state left behind by a program that has ended.
    nlohmann::json object = nlohmann::json::object();
    object["state"] = kWaitingForKeyringState.toStdString();
    object["pid"] = static_cast<long long>(::getpid());
    return writeDiscoveryObject(object);
}

void removeDiscoveryFile() { QFile::remove(discoveryFilePath()); }

bool zentokInstalled() { return false; }

QString bridgePath() { return CompanionProgram::path(kBridgeName); }

QString claudeDesktopConfigJSON() {
    return claudeDesktopConfigJSON(bridgePath(), qEnvironmentVariable("XDG_DATA_HOME"), QDir::homePath());
}

QString claudeDesktopConfigJSON(const QString& bridge, const QString& dataHome, const QString& home) {
    nlohmann::json server = nlohmann::json::object();
    server["command"] = bridge.toStdString();
    const QString defaultDataHome = QDir(home).filePath(QStringLiteral(".local/share"));
    if (!dataHome.isEmpty() && QDir::cleanPath(dataHome) != QDir::cleanPath(defaultDataHome))
        server["env"] = {{"XDG_DATA_HOME", dataHome.toStdString()}};
    const nlohmann::json snippet = {{"mcpServers", {{"Quillory", server}}}};
    try {
        return QString::fromStdString(snippet.dump(2));
    } catch (const nlohmann::json::exception&) {
        return {};
    }
}

}  // namespace MCPConfig
