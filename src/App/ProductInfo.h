#pragma once

#include <QString>

// The product's own addresses, in one place.
namespace ProductInfo {

// The website: the organisation domain, and the home of shared-action links.
inline const QString kWebsite = QStringLiteral("https://quillory.ai");
inline const QString kOrganizationDomain = QStringLiteral("quillory.ai");

}  // namespace ProductInfo
