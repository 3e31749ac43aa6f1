#pragma once

#include "Base/ProductInfo.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// The MCP extension that clients install from one file, "Quillory.mcpb": a ZIP archive of the
// manifest, the stdio bridge as "bin/quillory-mcp-bridge" and the icon; and the search for an
// installed copy in a client's extensions folder. Main thread only.
class ArchiveWriter;

namespace MCPBundle {

// The maker's details the manifest names; the caller hands in the product's own values.
using Product = ProductInfo::Maker;

// Where the archive's parts come from and where it goes.
struct Environment {
    Product product;
    ArchiveWriter* archiveWriter = nullptr;  // required: writes the archive
    QString bridgePath;    // required: the bridge program the archive carries
    QString outputFolder;  // required: where the archive is written
    bool withIcon = true;  // false: an archive without "icon.png"
};

struct BundleError {
    enum class Kind { zipFailed, bridgeMissing };
    Kind kind;
    QString detail;  // zipFailed: libzip's message; bridgeMissing: the folder it was looked for in
    QString description() const;
};

// The archive's location, or why it could not be built. A failed build leaves the previous
// archive as it was.
struct Outcome {
    std::optional<QString> path;
    std::optional<BundleError> error;
};

inline const QString kArchiveName = QStringLiteral("Quillory.mcpb");

Outcome generate(const Environment& env);
// Builds the archive and opens nothing: no extension host of that name exists here. False,
// with the build's error when it failed.
bool generateAndOpenInZentok(const Environment& env, std::optional<BundleError>* error = nullptr);

// The manifest, as the archive holds it (keys sorted when written).
nlohmann::json manifestObject(bool hasIcon, const Product& product);
// The extension's icon: the program's own, drawn as a PNG; none when it cannot be drawn.
std::optional<QByteArray> iconPNG();

// An installed copy of this extension in a client's extensions folder.
struct Installed {
    std::optional<QString> version;
    bool operator==(const Installed&) const = default;
};
// The first entry, in name order, whose "manifest.json" names "Quillory"; unreadable entries
// are skipped.
std::optional<Installed> installed(const QString& folder);

// Orders two versions with runs of digits compared as numbers ("1.9" before "1.10"):
// negative, zero or positive.
int compareVersions(const QString& a, const QString& b);
// Whether an installed copy is older than this program; a copy without a version never is.
bool isOutdated(const Installed& copy, const QString& appVersion);

}  // namespace MCPBundle
