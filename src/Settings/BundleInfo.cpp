#include "Settings/BundleInfo.h"

BundleInfo BundleInfo::main() {
    BundleInfo info;
#ifdef QUILLORY_VERSION
    info.shortVersion = QStringLiteral(QUILLORY_VERSION);
#endif
#ifdef QUILLORY_BUILD_NUMBER
    info.buildNumber = QStringLiteral(QUILLORY_BUILD_NUMBER);
#endif
    return info;
}

QString BundleInfo::versionText() const {
    return shortVersion.value_or(QStringLiteral("?")) + QStringLiteral(" (build ") + buildNumber.value_or(QStringLiteral("?")) +
           QStringLiteral(")");
}
