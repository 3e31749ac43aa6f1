// The extension archive as a client receives it, read back with unzip, and the search for
// installed copies.
#include "MCP/MCPBundle.h"
#include "Platform/LibzipArchiveWriter.h"

#include "Base/ProductInfo.h"
#include "MCP/MCPServer.h"
#include "MCP/MCPTools.h"
#include "Base/AtomicFile.h"
#include "support/EventLoopUtil.h"
#include "support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using nlohmann::json;

namespace {

QByteArray run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(20000)) << program.toStdString();
    return process.readAllStandardOutput();
}

// Each entry's name and its permission column, as `unzip -Z` lists them.
QMap<QString, QString> listing(const QString& archive) {
    QMap<QString, QString> entries;
    for (const QString& line : QString::fromUtf8(run(QStringLiteral("unzip"), {"-Z", archive})).split('\n')) {
        const QStringList columns = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (columns.size() >= 9 && (columns[0].startsWith('-') || columns[0].startsWith('d')))
            entries.insert(columns.last(), columns[0]);
    }
    return entries;
}

class Bundle : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    MCPBundle::Environment environment(bool icon = true) const {
        MCPBundle::Environment env;
        env.product = ProductInfo::mcpExtension();
        env.archiveWriter = &zipWriter;
        env.bridgePath = testing_support::bridgeProgram();
        env.outputFolder = folder();
        env.withIcon = icon;
        return env;
    }
    QString folder() const { return dir.filePath(QStringLiteral("support")); }
    // The program's own writer: the test reads back the archive it makes.
    mutable LibzipArchiveWriter zipWriter;
    QString archive() const { return QDir(folder()).filePath(QStringLiteral("Quillory.mcpb")); }
    QStringList folderEntries() const { return QDir(folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden); }
    static json golden(bool icon) {
        const QByteArray bytes = AtomicFile::read(testing_support::mcpTestDataDir() + QStringLiteral("/golden/manifest.json"));
        json manifest = json::parse(bytes.begin(), bytes.end(), nullptr, false);
        manifest["version"] = MCPServer::appVersion().toStdString();
        if (!icon) manifest.erase("icon");
        return manifest;
    }
    QTemporaryDir dir;
};

TEST_F(Bundle, TheArchiveHoldsExactlyItsEntriesWithTheBridgeExecutableAndNoExtraFields) {
    for (const bool icon : {true, false}) {
        SCOPED_TRACE(icon ? "with the icon" : "without an icon");
        const MCPBundle::Outcome outcome = MCPBundle::generate(environment(icon));
        ASSERT_FALSE(outcome.error) << outcome.error->description().toStdString();
        ASSERT_EQ(outcome.path, archive());
        QMap<QString, QString> expected{{"manifest.json", "-rw-r--r--"}, {"bin/", "drwxr-xr-x"},
                                        {"bin/quillory-mcp-bridge", "-rwxr-xr-x"}};
        if (icon) expected.insert("icon.png", "-rw-r--r--");
        QMap<QString, QString> entries = listing(archive());
        // Only the bridge's mode matters to a client; the others are what libzip writes.
        EXPECT_EQ(entries.keys(), expected.keys());
        EXPECT_EQ(entries.value("bin/quillory-mcp-bridge"), "-rwxr-xr-x");
        EXPECT_TRUE(entries.value("bin/").startsWith('d'));
        const QString verbose = QString::fromUtf8(run(QStringLiteral("unzip"), {"-Z", "-v", archive()}));
        const auto lengths = QRegularExpression(QStringLiteral("length of extra field:\\s+(\\d+) bytes")).globalMatch(verbose);
        qsizetype seen = 0;
        for (auto it = lengths; it.hasNext(); ++seen) EXPECT_EQ(it.next().captured(1), "0");
        EXPECT_GE(seen, expected.size());  // one or more per entry

        // The manifest, byte for byte: sorted keys, "${__dirname}" as written.
        const QByteArray manifest = run(QStringLiteral("unzip"), {"-p", archive(), "manifest.json"});
        EXPECT_EQ(json::parse(manifest.begin(), manifest.end(), nullptr, false), golden(icon));
        EXPECT_EQ(manifest, QByteArray::fromStdString(golden(icon).dump(2)) + '\n');
        EXPECT_TRUE(manifest.contains(R"("command": "${__dirname}/bin/quillory-mcp-bridge")"));
        EXPECT_EQ(run(QStringLiteral("unzip"), {"-p", archive(), "bin/quillory-mcp-bridge"}),
                  AtomicFile::read(testing_support::bridgeProgram()));
        if (icon) {
            const QImage image = QImage::fromData(run(QStringLiteral("unzip"), {"-p", archive(), "icon.png"}), "PNG");
            EXPECT_FALSE(image.isNull());
            EXPECT_GE(image.width(), 256);
        }
        EXPECT_EQ(folderEntries(), QStringList{"Quillory.mcpb"});  // rebuilt in place, nothing left beside it
    }
}

TEST_F(Bundle, TheManifestListsTheCatalogueInOrder) {
    const json manifest = MCPBundle::manifestObject(false, ProductInfo::mcpExtension());
    const json& tools = MCPTools::definitions();
    ASSERT_EQ(manifest["tools"].size(), tools.size());
    for (size_t i = 0; i < tools.size(); ++i) {
        EXPECT_EQ(manifest["tools"][i], json({{"name", tools[i]["name"]}, {"description", tools[i]["description"]}}));
    }
    EXPECT_FALSE(manifest.contains("icon"));
    EXPECT_EQ(MCPBundle::manifestObject(true, ProductInfo::mcpExtension())["icon"], "icon.png");
}

TEST_F(Bundle, WithoutTheBridgeNothingIsWritten) {
    MCPBundle::Environment env = environment();
    env.bridgePath = dir.filePath(QStringLiteral("no-such-bridge"));
    const MCPBundle::Outcome outcome = MCPBundle::generate(env);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->kind, MCPBundle::BundleError::Kind::bridgeMissing);
    EXPECT_EQ(outcome.error->description(),
              QStringLiteral("The Quillory helper is missing from the program’s folder (%1).").arg(dir.path()));
    EXPECT_FALSE(outcome.path);
    EXPECT_TRUE(folderEntries().isEmpty());
    std::optional<MCPBundle::BundleError> error;
    EXPECT_FALSE(MCPBundle::generateAndOpenInZentok(env, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, MCPBundle::BundleError::Kind::bridgeMissing);
}

TEST_F(Bundle, AFailedBuildKeepsThePreviousArchive) {
    ASSERT_FALSE(MCPBundle::generate(environment()).error);
    const QByteArray previous = AtomicFile::read(archive());
    ASSERT_FALSE(previous.isEmpty());
    MCPBundle::Environment env = environment();
    env.bridgePath = dir.filePath(QStringLiteral("a-folder"));  // libzip cannot read a folder as a file
    ASSERT_TRUE(QDir().mkpath(env.bridgePath));
    const MCPBundle::Outcome outcome = MCPBundle::generate(env);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->kind, MCPBundle::BundleError::Kind::zipFailed);
    EXPECT_TRUE(outcome.error->description().startsWith(QStringLiteral("Couldn’t package the extension: ")));
    EXPECT_GT(outcome.error->description().size(), QStringLiteral("Couldn’t package the extension: ").size());
    EXPECT_EQ(AtomicFile::read(archive()), previous);
    EXPECT_EQ(folderEntries(), QStringList{"Quillory.mcpb"});
    // The extension host of the other client does not exist here: built, nothing opened.
    std::optional<MCPBundle::BundleError> error;
    EXPECT_FALSE(MCPBundle::generateAndOpenInZentok(environment(), &error));
    EXPECT_FALSE(error);
}

TEST(BundleInstalled, FindsTheFirstCopyThatNamesQuillory) {
    QTemporaryDir dir;
    auto put = [&](const QString& entry, const QByteArray& manifest) {
        QDir().mkpath(dir.filePath(entry));
        if (!manifest.isNull()) AtomicFile::write(dir.filePath(entry + "/manifest.json"), manifest);
    };
    put("a-no-manifest", QByteArray());
    put("b-not-json", "{name: Quillory");
    put("c-array", R"(["Quillory"])");
    put("d-other", R"({"name": "Other", "version": "9.9"})");
    put("e-first", R"({"name": "Quillory", "version": "1.9"})");
    put("f-second", R"({"name": "Quillory", "version": "2.0"})");
    EXPECT_EQ(MCPBundle::installed(dir.path()), MCPBundle::Installed{QStringLiteral("1.9")});

    QTemporaryDir numeric;
    QDir().mkpath(numeric.filePath("x"));
    AtomicFile::write(numeric.filePath("x/manifest.json"), R"({"name": "Quillory", "version": 2})");
    const auto copy = MCPBundle::installed(numeric.path());
    ASSERT_TRUE(copy);
    EXPECT_FALSE(copy->version);
    EXPECT_FALSE(MCPBundle::isOutdated(*copy, QStringLiteral("1.0")));  // no version: never outdated

    EXPECT_FALSE(MCPBundle::installed(dir.filePath("missing")));
    QTemporaryDir empty;
    EXPECT_FALSE(MCPBundle::installed(empty.path()));
}

TEST(BundleInstalled, VersionsOrderDigitRunsAsNumbers) {
    struct Case {
        const char* installed;
        const char* app;
        bool outdated;
    };
    for (const Case& c : std::vector<Case>{{"1.9", "1.10", true}, {"1.10", "1.9", false}, {"1.0", "1.0", false},
                                           {"1.0", "1.0.1", true}, {"2", "10", true}, {"1.02", "1.2", false},
                                           {"0.9.9", "1.0", true}, {"1.0b", "1.0a", false}}) {
        SCOPED_TRACE(std::string(c.installed) + " against " + c.app);
        EXPECT_EQ(MCPBundle::isOutdated(MCPBundle::Installed{QString::fromUtf8(c.installed)}, QString::fromUtf8(c.app)),
                  c.outdated);
    }
    EXPECT_LT(MCPBundle::compareVersions("1.9", "1.10"), 0);
    EXPECT_EQ(MCPBundle::compareVersions("1.10", "1.10"), 0);
}

}  // namespace
