#pragma once

#include "Settings/AIToolsModel.h"
#include "Settings/DiagnosticsExport.h"

#include <QDir>
#include <QString>

namespace testing_support {

// The AI Tools tab's places inside `folder`: the clients' extension folders and the bundle's
// output; the bundle carries `bridge`.
inline void placeAITools(AIToolsModel::Environment& tools, const QDir& folder, const QString& bridge) {
    tools.claudeExtensions = folder.filePath(QStringLiteral("Claude Extensions"));
    tools.zentokExtensions = folder.filePath(QStringLiteral("zentok extensions"));
    tools.bundle.bridgePath = bridge;
    tools.bundle.outputFolder = folder.filePath(QStringLiteral("support"));
}

// The Support section's report folder, actions file and downloads folder inside `folder`, with
// nothing else handed in.
inline DiagnosticsExport::Environment diagnosticsPlaces(const QDir& folder) {
    DiagnosticsExport::Environment env;
    env.reportFolder = folder.filePath(QStringLiteral("reports"));
    env.actionsPath = folder.filePath(QStringLiteral("custom-actions.json"));
    env.downloadsFolder = folder.filePath(QStringLiteral("Downloads"));
    return env;
}

}  // namespace testing_support
