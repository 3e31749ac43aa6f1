#pragma once

#include <QString>

// The product's own addresses, in one place.
namespace ProductInfo {

// The program's identifier: its desktop-file id, D-Bus name, log subsystem, keychain service
// and single-instance key.
inline constexpr const char* kProgramID = "ai.quillory.Quillory";

// The website: the organisation domain, and the home of shared-action links.
inline const QString kWebsite = QStringLiteral("https://quillory.ai");
inline const QString kOrganizationDomain = QStringLiteral("quillory.ai");
// The shared-action gallery and the contact page on the website.
inline const QString kGalleryURL = kWebsite + QStringLiteral("/gallery/");
inline const QString kContactURL = kWebsite + QStringLiteral("/contact");
// Where the diagnostics e-mail goes.
inline const QString kSupportEmail = QStringLiteral("support@quillory.ai");

// A maker's details as an extension's manifest names them.
struct Maker {
    QString authorName;
    QString authorURL;
    QString homepage;
    QString documentation;
};

// The maker and the pages the MCP extension's manifest names.
inline Maker mcpExtension() {
    return {QStringLiteral("Quillory"), kWebsite, kWebsite + QStringLiteral("/ai-tools"),
            kWebsite + QStringLiteral("/docs/ai-tools.md")};
}

}  // namespace ProductInfo
