#include "MCP/MCPBundle.h"

#include "MCP/MCPConfig.h"
#include "MCP/MCPServer.h"
#include "MCP/MCPTools.h"
#include "MenuBar/StatusIcon.h"
#include "Platform/AppPaths.h"
#include "Base/AtomicFile.h"
#include "Base/JsonUtil.h"
#include "Base/Required.h"
#include "Platform/ArchiveWriter.h"
#include "Platform/Logger.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace MCPBundle {

namespace {

const Logger& log() {
    static const Logger logger(QStringLiteral("mcp"));
    return logger;
}

constexpr int kIconSide = 512;

// Unix modes in the entries' external attributes, so an unpacked bridge can run.
constexpr quint32 kExecutableMode = S_IFREG | 0755;
constexpr quint32 kFolderMode = S_IFDIR | 0755;

// The archive's entries, in the order they are written; the bridge is read as it is written.
QList<ArchiveWriter::Entry> entries(const QByteArray& manifest, const QString& bridge,
                                    const std::optional<QByteArray>& icon) {
    QList<ArchiveWriter::Entry> list{
        {.name = QStringLiteral("manifest.json"), .bytes = manifest},
        {.name = QStringLiteral("bin/"), .unixMode = kFolderMode},
        {.name = QStringLiteral("bin/quillory-mcp-bridge"), .file = bridge, .unixMode = kExecutableMode},
    };
    if (icon) list.append({.name = QStringLiteral("icon.png"), .bytes = *icon});
    return list;
}

}  // namespace

QString BundleError::description() const {
    switch (kind) {
    case Kind::zipFailed: return QStringLiteral("Couldn’t package the extension: ") + detail;
    case Kind::bridgeMissing:
        return QStringLiteral("The Quillory helper is missing from the program’s folder (%1).").arg(detail);
    }
    return {};
}

nlohmann::json manifestObject(bool hasIcon, const Product& product) {
    nlohmann::json tools = nlohmann::json::array();
    for (const nlohmann::json& tool : MCPTools::definitions())
        tools.push_back({{"name", tool["name"]}, {"description", tool.value("description", std::string())}});
    nlohmann::json manifest = {
        {"manifest_version", "0.3"},
        {"name", "Quillory"},
        {"display_name", "Quillory"},
        {"version", MCPServer::appVersion().toStdString()},
        {"description", "Read your clipboard history, run Quillory actions on clips, and put results on your clipboard."},
        {"long_description",
         "Lets your AI assistant read your clipboard history and full clip contents, run your Quillory actions on clips, "
         "put results on your clipboard, and create, edit, and delete your Quillory custom actions — over a local, "
         "token-protected server. Quillory must be running with AI Tools enabled. Password-manager and concealed clips are "
         "never shared."},
        {"author", {{"name", product.authorName.toStdString()}, {"url", product.authorURL.toStdString()}}},
        {"homepage", product.homepage.toStdString()},
        {"documentation", product.documentation.toStdString()},
        {"server",
         {{"type", "binary"},
          {"entry_point", "bin/quillory-mcp-bridge"},
          {"mcp_config", {{"command", "${__dirname}/bin/quillory-mcp-bridge"}, {"args", nlohmann::json::array()}}}}},
        {"tools", tools},
        {"compatibility", {{"platforms", {"linux"}}}},
    };
    if (hasIcon) manifest["icon"] = "icon.png";
    return manifest;
}

std::optional<QByteArray> iconPNG() {
    const QImage icon = StatusIcon::image(StatusIcon::pointSizeFitting(kIconSide), false, false, Qt::black);
    if (icon.isNull()) return std::nullopt;
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !icon.save(&buffer, "PNG")) return std::nullopt;
    return png;
}

Outcome generate(const Environment& env) {
    ArchiveWriter& writer = required(env.archiveWriter, "archive writer");
    const QString& bridge = required(env.bridgePath, "bridge program");
    if (!QFileInfo::exists(bridge))
        return {std::nullopt, BundleError{BundleError::Kind::bridgeMissing, QFileInfo(bridge).absolutePath()}};
    const QString& folder = required(env.outputFolder, "bundle output folder");
    if (!AppFolders::ensureFolder(folder))
        return {std::nullopt, BundleError{BundleError::Kind::zipFailed, QStringLiteral("cannot create %1").arg(folder)}};

    const std::optional<QByteArray> icon = env.withIcon ? iconPNG() : std::nullopt;
    const QByteArray manifest = QByteArray::fromStdString(manifestObject(icon.has_value(), env.product).dump(2)) + '\n';
    // Written beside the archive under a name of its own, then renamed over it: a failed build
    // keeps the previous archive.
    const QString output = QDir(folder).filePath(kArchiveName);
    const QString temporary =
        QDir(folder).filePath(QStringLiteral(".%1.%2.tmp").arg(kArchiveName, JsonUtil::uuidString(JsonUtil::newUuid())));
    if (const QString problem = writer.write(temporary, entries(manifest, bridge, icon)); !problem.isEmpty()) {
        QFile::remove(temporary);
        log().error(QStringLiteral("Couldn’t package the extension: %1").arg(problem));
        return {std::nullopt, BundleError{BundleError::Kind::zipFailed, problem}};
    }
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(output).constData()) != 0) {
        const QString problem = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(temporary);
        return {std::nullopt, BundleError{BundleError::Kind::zipFailed, problem}};
    }
    log().info(QStringLiteral("Generated %1 (%2 bytes)").arg(kArchiveName).arg(QFileInfo(output).size()));
    return {output, std::nullopt};
}

bool generateAndOpenInZentok(const Environment& env, std::optional<BundleError>* error) {
    const Outcome outcome = generate(env);
    if (error) *error = outcome.error;
    return false;
}

std::optional<Installed> installed(const QString& folder) {
    const QDir dir(folder);
    if (!dir.exists()) return std::nullopt;
    for (const QString& entry : dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name)) {
        const QString path = dir.filePath(entry + QStringLiteral("/manifest.json"));
        const QByteArray bytes = AtomicFile::read(path);
        if (bytes.isEmpty()) continue;
        const nlohmann::json manifest = JsonUtil::parse(bytes);
        if (!manifest.is_object()) continue;
        const auto name = manifest.find("name");
        if (name == manifest.end() || !name->is_string() || name->get<std::string>() != "Quillory") continue;
        Installed copy;
        const auto version = manifest.find("version");
        if (version != manifest.end() && version->is_string()) copy.version = QString::fromStdString(version->get<std::string>());
        return copy;
    }
    return std::nullopt;
}

int compareVersions(const QString& a, const QString& b) {
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a[ei].isDigit()) ++ei;
            while (ej < b.size() && b[ej].isDigit()) ++ej;
            // Compare the runs as numbers without converting them: leading zeros off, then length, then digits.
            QStringView x = QStringView(a).mid(i, ei - i), y = QStringView(b).mid(j, ej - j);
            while (x.size() > 1 && x.front() == u'0') x = x.mid(1);
            while (y.size() > 1 && y.front() == u'0') y = y.mid(1);
            if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
            if (const int c = x.compare(y); c != 0) return c < 0 ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j]) return a[i] < b[j] ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

bool isOutdated(const Installed& copy, const QString& appVersion) {
    return copy.version && !appVersion.isEmpty() && compareVersions(*copy.version, appVersion) < 0;
}

}  // namespace MCPBundle
