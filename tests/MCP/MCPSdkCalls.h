#pragma once

// The official MCP SDK's client, run by node, calling the tools of a running program as an
// assistant would.
#include "Base/AtomicFile.h"
#include "support/EventLoopUtil.h"
#include "support/TestPaths.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace mcp_test {

using nlohmann::json;

// The calls, made by the SDK's client in one session; their results in order.
inline json callTools(const QString& discovery, const json& calls) {
    const QByteArray script = AtomicFile::read(testing_support::mcpTestDataDir() + QStringLiteral("/sdk-calls.mjs"));
    EXPECT_FALSE(script.isEmpty());
    // A command line takes at most 128 KiB in one argument: longer calls go through a file.
    QString argument = QString::fromStdString(calls.dump());
    QTemporaryDir callsDir;
    if (argument.size() > 100000) {
        const QString path = callsDir.filePath(QStringLiteral("calls.json"));
        EXPECT_TRUE(AtomicFile::write(path, argument.toUtf8()).isEmpty());
        argument = QLatin1Char('@') + path;
    }
    QProcess node;
    node.setWorkingDirectory(QDir(testing_support::npmModulesDir() + QStringLiteral("/..")).absolutePath());
    node.start(testing_support::nodeProgram(), {QStringLiteral("--input-type=module"), QStringLiteral("-"), discovery, argument});
    EXPECT_TRUE(node.waitForStarted(5000));
    node.write(script);
    node.closeWriteChannel();
    EXPECT_TRUE(testing_support::spinUntil([&] { return node.state() == QProcess::NotRunning; }, 60000));
    const QByteArray out = node.readAllStandardOutput();
    const json seen = json::parse(out.begin(), out.end(), nullptr, false);
    EXPECT_TRUE(seen.is_object() && seen.contains("results")) << out.constData() << node.readAllStandardError().constData();
    return seen.value("results", json::array());
}

inline json answerOf(const json& result) {
    EXPECT_FALSE(result.value("isError", false)) << result.dump();
    return json::parse(result["content"][0]["text"].get<std::string>(), nullptr, false);
}

}  // namespace mcp_test
