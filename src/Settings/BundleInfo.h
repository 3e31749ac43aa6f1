#pragma once

#include <QString>

#include <optional>

// The program's version and build number, fixed when the build is configured (the build number
// is the commit count of the git checkout it was built from; a build from elsewhere has none).
struct BundleInfo {
    std::optional<QString> shortVersion;
    std::optional<QString> buildNumber;

    static BundleInfo main();
    // "2.1 (build 57)"; a missing value reads "?".
    QString versionText() const;
};
