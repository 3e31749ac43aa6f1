// The diagnostics report, its ZIP and its e-mail, over in-memory defaults, a log file the test
// writes, and fake mail tools and file manager.
#include "Platform/ArchiveWriter.h"
#include "Platform/LibzipArchiveWriter.h"
#include "Base/AtomicFile.h"
#include "Platform/Logger.h"
#include "Platform/UserDefaults.h"
#include "Settings/DiagnosticsExport.h"
#include "Settings/DiagnosticsReporter.h"
#include "support/FakeWorkspace.h"
#include "support/MissingCollaborator.h"
#include "support/EventLoopUtil.h"
#include "support/WaitFor.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

const QString kEmptyLines4To20 = QStringLiteral(
    "=== Settings ===\n"
    "preferredEngine: apple (default)\n"
    "ollamaHost: (default)\n"
    "ollamaModel: (automatic)\n"
    "captureHotKey: (default)\n"
    "overrideHotKey: (default)\n"
    "dictateHotKey: (default)\n"
    "dictationActivation: toggle\n"
    "dictationPauseStop: off\n"
    "dictationSegmentMode: off\n"
    "actionsCopyShortcut: cmd-c\n"
    "historyPasteShortcut: (off)\n"
    "historySemanticSearch: false\n"
    "excludedApps: \n"
    "lastRun: (none)\n"
    "\n"
    "=== Session log (clipboard contents are never logged) ===\n"
    "(no entries this session)");

TEST(DiagnosticsReport, EmptyDefaultsGiveEveryFallbackInOrder) {
    UserDefaults d;
    const QString report = DiagnosticsReporter::reportText(BundleInfo{QStringLiteral("2.1"), QStringLiteral("57")}, d,
                                                           QStringLiteral("(no entries this session)"));
    const QStringList lines = report.split('\n');
    ASSERT_GE(lines.size(), 21);
    EXPECT_EQ(lines[0], "Quillory 2.1 (build 57)");
    EXPECT_EQ(lines[1], QSysInfo::prettyProductName());
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines.mid(3).join('\n'), kEmptyLines4To20);
    EXPECT_FALSE(report.endsWith('\n'));
    EXPECT_EQ(BundleInfo({QStringLiteral("2.1"), std::nullopt}).versionText(), "2.1 (build ?)");
    EXPECT_EQ(BundleInfo({std::nullopt, std::nullopt}).versionText(), "? (build ?)");
}

TEST(DiagnosticsReport, StoredValuesAndTheirVariants) {
    struct Case {
        QVariantMap stored;
        QString line;
    };
    const Case cases[] = {
        {{{"ollamaModel", ""}}, "ollamaModel: "},
        {{{"ollamaModel", "llama3.2"}}, "ollamaModel: llama3.2"},
        {{{"dictationPauseStop", true}, {"dictationPauseSeconds", 2.5}}, "dictationPauseStop: on (2.5 seconds)"},
        {{{"dictationPauseStop", true}, {"dictationPauseSeconds", 9}}, "dictationPauseStop: on (3 seconds)"},
        {{{"dictationPauseStop", true}}, "dictationPauseStop: on (2 seconds)"},
        {{{"dictationSegmentMode", true}}, "dictationSegmentMode: on but inactive (no Copy/Paste step to deliver segments)"},
        {{{"dictationSegmentMode", true}, {"dictationAutomationEnabled", true}, {"dictationAutomationSteps", QStringList{"action:fix"}}},
         "dictationSegmentMode: on but inactive (no Copy/Paste step to deliver segments)"},
        {{{"dictationSegmentMode", true}, {"dictationAutomationEnabled", true}, {"dictationSegmentEndSeconds", 20}},
         "dictationSegmentMode: on (ends after 20 seconds of silence)"},
        {{{"dictationActivation", "HOLD"}}, "dictationActivation: toggle"},
        {{{"dictationActivation", "hold"}}, "dictationActivation: hold"},
        {{{"excludedApps", QStringList{"org.keepassxc.KeePassXC", "org.gnome.Terminal"}}},
         "excludedApps: org.keepassxc.KeePassXC, org.gnome.Terminal"},
        {{{"ollamaHost", "http://bob:hunter2@box.lan:11434"}}, "ollamaHost: http://box.lan:11434"},
        {{{"actionsCopyShortcut", "bogus"}, {"showActionsOnCopy", false}}, "actionsCopyShortcut: off"},
        {{{"historyPasteShortcut", "bogus"}}, "historyPasteShortcut: bogus"},
        {{{"historySemanticSearch", true}}, "historySemanticSearch: true"},
        {{{"lastRun", "2025-03-01T09:15:02Z fix ok"}}, "lastRun: 2025-03-01T09:15:02Z fix ok"},
    };
    for (const Case& c : cases) {
        UserDefaults d;
        for (auto it = c.stored.begin(); it != c.stored.end(); ++it) d.set(it.key(), it.value());
        const QStringList lines = DiagnosticsReporter::reportText(BundleInfo{}, d, QStringLiteral("x")).split('\n');
        EXPECT_TRUE(lines.contains(c.line)) << c.line.toStdString() << "\n" << lines.join('\n').toStdString();
        EXPECT_FALSE(lines.join('\n').contains("hunter2"));
    }
}

TEST(DiagnosticsReport, TheSessionLogKeepsThisRunsLastHour) {
    QTemporaryDir dir;
    const QString path = dir.filePath("quillory.log");
    const QDateTime now = QDateTime::fromString("2025-03-01T10:30:00+01:00", Qt::ISODate);
    const QString marker = "--- session 2025-03-01T09:00:00.000Z pid 42 ---";
    const auto line = [&](const QDateTime& at, const char* category, const char* text) {
        return Logger::timeStamp(at) + QStringLiteral(" [ai.quillory.Quillory:%1] info: %2\n").arg(category, text);
    };
    QByteArray log;
    log += "--- session 2025-03-01T08:00:00.000Z pid 41 ---\n";
    log += line(now.addSecs(-60), "executor", "an earlier run").toUtf8();
    log += marker.toUtf8() + '\n';
    log += line(now.addSecs(-3700), "executor", "more than an hour ago").toUtf8();
    log += line(now.addSecs(-600).toOffsetFromUtc(3600), "executor", "Fix finished in 0.8 s").toUtf8();
    log += line(now.addSecs(-5).toUTC(), "ollama", "model m chosen").toUtf8();
    ASSERT_TRUE(AtomicFile::write(path, log).isEmpty());

    EXPECT_EQ(DiagnosticsReporter::sessionLog(path, marker, now),
              "2025-03-01T09:20:00Z [executor] Fix finished in 0.8 s\n2025-03-01T09:29:55Z [ollama] model m chosen");
    EXPECT_EQ(DiagnosticsReporter::sessionLog(path, "--- session nowhere ---", now), "(no entries this session)");
    const QString unreadable = DiagnosticsReporter::sessionLog(dir.filePath("missing.log"), marker, now);
    EXPECT_TRUE(unreadable.startsWith("(couldn't read the session log: ")) << unreadable.toStdString();
    EXPECT_TRUE(unreadable.endsWith(")"));

    // The program's own log reads back this way too.
    Logger(QStringLiteral("diagnostics-test")).info(QStringLiteral("a line of this run"));
    EXPECT_TRUE(DiagnosticsReporter::sessionLog().contains("[diagnostics-test] a line of this run"));
}

// An archive writer that fails halfway, leaving a partial file as a real one might.
class FailingArchiveWriter : public ArchiveWriter {
public:
    QString write(const QString& path, const QList<Entry>&) override {
        AtomicFile::write(path, "PK partial");
        return QStringLiteral("No space left on device");
    }
};

class DiagnosticsExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        actionsPath = dir.filePath("data/custom-actions.json");
        QDir().mkpath(dir.filePath("data"));
        QDir().mkpath(dir.filePath("downloads"));
    }
    DiagnosticsExport::Environment environment(ArchiveWriter* writer = nullptr) {
        DiagnosticsExport::Environment env;
        env.defaults = &defaults;
        env.archiveWriter = writer ? writer : &zipWriter;
        env.workspace = &workspace;
        env.bundle = BundleInfo{QStringLiteral("2.1"), QStringLiteral("57")};
        env.reportFolder = dir.filePath("cache/Quillory");
        env.actionsPath = actionsPath;
        env.downloadsFolder = dir.filePath("downloads");
        return env;
    }
    static QStringList zipListing(const QString& zip) {
        QProcess unzip;
        unzip.start("unzip", {"-Z1", zip});
        unzip.waitForFinished(10000);
        return QString::fromUtf8(unzip.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    }
    static QByteArray zipEntry(const QString& zip, const QString& name) {
        QProcess unzip;
        unzip.start("unzip", {"-p", zip, name});
        unzip.waitForFinished(10000);
        return unzip.readAllStandardOutput();
    }
    QString writeZip(DiagnosticsExport& exporter, const QString& destination) {
        return testing_support::waitFor(exporter.writeZip(destination));
    }

    QTemporaryDir dir;
    UserDefaults defaults;
    FakeWorkspace workspace;  // shows the saved report, opens the mail link
    LibzipArchiveWriter zipWriter;  // unless a test hands in its own
    QString actionsPath;
};

TEST_F(DiagnosticsExportTest, EveryPlaceHasToBeHandedInAndAMissingOneIsNamed) {
    using Env = DiagnosticsExport::Environment;
    testing_support::expectEachMissingOneIsNamed<Env>(
        {
            {"defaults", [](Env& e) { e.defaults = nullptr; }},
            {"archive writer", [](Env& e) { e.archiveWriter = nullptr; }},
            {"workspace", [](Env& e) { e.workspace = nullptr; }},
            {"report folder", [](Env& e) { e.reportFolder.clear(); }},
            {"custom actions file", [](Env& e) { e.actionsPath.clear(); }},
            {"downloads folder", [](Env& e) { e.downloadsFolder.clear(); }},
        },
        [this] { return environment(); }, [](Env env) { DiagnosticsExport built(std::move(env)); });
}

TEST_F(DiagnosticsExportTest, TheZipHoldsTheReportAndTheActionsWithWebhooksCutToTheirHost) {
    DiagnosticsExport exporter(environment());
    const QString zip = dir.filePath("downloads/Quillory-diagnostics.zip");
    ASSERT_EQ(writeZip(exporter, zip), "");
    EXPECT_EQ(zipListing(zip), (QStringList{"Quillory Diagnostics/", "Quillory Diagnostics/Quillory-diagnostics.txt"}));
    EXPECT_TRUE(zipEntry(zip, "Quillory Diagnostics/Quillory-diagnostics.txt").startsWith("Quillory 2.1 (build 57)\n"));

    AtomicFile::write(actionsPath, R"([{"id":"6F1C3A52-8D44-4B7E-9A0B-2E5D7C1F4A90","name":"Post","prompt":"",
        "destination":"webhook:json:https://hooks.example.com/services/T000/B000/SECRETTOKEN"}])");
    ASSERT_EQ(writeZip(exporter, zip), "") << "an existing ZIP is replaced";
    EXPECT_EQ(zipListing(zip), (QStringList{"Quillory Diagnostics/", "Quillory Diagnostics/Quillory-diagnostics.txt",
                                            "Quillory Diagnostics/custom-actions.json"}));
    const QByteArray actions = zipEntry(zip, "Quillory Diagnostics/custom-actions.json");
    EXPECT_TRUE(actions.contains("webhook:json:https://hooks.example.com/…")) << actions.toStdString();
    EXPECT_FALSE(actions.contains("SECRETTOKEN"));
    EXPECT_TRUE(actions.contains("\"name\": \"Post\""));

    // A store file that does not parse is left out.
    AtomicFile::write(actionsPath, "{ not json");
    ASSERT_EQ(writeZip(exporter, zip), "");
    EXPECT_EQ(zipListing(zip).size(), 2);

    struct stat folder {}, file {};
    ASSERT_EQ(::stat(QFile::encodeName(dir.filePath("cache/Quillory")).constData(), &folder), 0);
    ASSERT_EQ(::stat(QFile::encodeName(dir.filePath("cache/Quillory/Quillory-diagnostics.txt")).constData(), &file), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
}

TEST_F(DiagnosticsExportTest, AFailingArchiveLeavesTheOldFileAndNoTemporary) {
    const QString zip = dir.filePath("downloads/Quillory-diagnostics.zip");
    const QByteArray old = "an earlier ZIP, byte for byte";
    AtomicFile::write(zip, old);
    FailingArchiveWriter failing;
    DiagnosticsExport exporter(environment(&failing));
    EXPECT_EQ(writeZip(exporter, zip), "the archive tool failed");
    EXPECT_EQ(AtomicFile::read(zip), old);
    EXPECT_EQ(QDir(dir.filePath("downloads")).entryList(QDir::Files | QDir::Hidden), QStringList{"Quillory-diagnostics.zip"});
}

TEST_F(DiagnosticsExportTest, RefusedConsentWritesNoReport) {
    QWidget window;
    DiagnosticsExport exporter(environment());
    exporter.composeEmail(&window);
    QMessageBox* consent = nullptr;
    testing_support::spinUntil([&] { return (consent = window.findChild<QMessageBox*>("diagnosticsConsent")) != nullptr; });
    ASSERT_TRUE(consent);
    EXPECT_EQ(consent->text(), "Share diagnostics with Quillory support?");
    EXPECT_TRUE(consent->informativeText().startsWith("This prepares an email to support@quillory.ai containing:\n\n"));
    EXPECT_TRUE(consent->informativeText().endsWith("\n\nNothing is sent until you review and send the email yourself."));
    EXPECT_EQ(consent->windowModality(), Qt::WindowModal);
    bool done = false;
    QObject::connect(&exporter, &DiagnosticsExport::finished, [&] { done = true; });
    for (QAbstractButton* button : consent->buttons())
        if (button->text() == "Cancel") button->click();
    testing_support::spinUntil([&] { return done; });
    EXPECT_TRUE(done);
    EXPECT_FALSE(QFile::exists(dir.filePath("cache/Quillory/Quillory-diagnostics.txt")));
}


// Fake xdg-mime and xdg-email first on PATH, recording their arguments; the desktop a double.
class EmailTest : public DiagnosticsExportTest {
protected:
    void SetUp() override {
        DiagnosticsExportTest::SetUp();
        oldPath = qgetenv("PATH");
        tools = dir.filePath("bin");
        QDir().mkpath(tools);
        qputenv("PATH", tools.toUtf8() + ":" + oldPath);
    }
    void TearDown() override { qputenv("PATH", oldPath); }
    void tool(const QString& name, const QString& body) {
        const QString path = tools + "/" + name;
        AtomicFile::write(path, ("#!/bin/sh\n" + body + "\n").toUtf8(), 0700);
    }
    // The handler xdg-mime names; xdg-email's exit status (nothing: no xdg-email at all).
    void tools_(const QString& handler, std::optional<int> emailStatus) {
        tool("xdg-mime", "echo " + handler);
        if (emailStatus)
            tool("xdg-email", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + dir.filePath("email-args") +
                                  "\nexit " + QString::number(*emailStatus));
    }
    bool send(DiagnosticsExport& exporter) {
        bool done = false;
        QObject::connect(&exporter, &DiagnosticsExport::finished, [&] { done = true; });
        exporter.sendEmail();
        return testing_support::spinUntil([&] { return done; }, 15000);
    }
    QStringList emailArgs() const {
        return QString::fromUtf8(AtomicFile::read(dir.filePath("email-args"))).split('\n', Qt::SkipEmptyParts);
    }

    QByteArray oldPath;
    QString tools;
};

TEST_F(EmailTest, AThunderbirdHandlerGetsTheMessageWithBothAttachments) {
    AtomicFile::write(actionsPath, "[]");
    tools_("thunderbird.desktop", 0);
    DiagnosticsExport exporter(environment());
    ASSERT_TRUE(send(exporter));
    const QString report = dir.filePath("cache/Quillory/Quillory-diagnostics.txt");
    const QString actions = dir.filePath("cache/Quillory/custom-actions.json");
    // The body's empty lines are arguments' own line breaks here; compare joined.
    EXPECT_EQ(emailArgs().join('|'), QStringList({"--subject", "Quillory diagnostics", "--body", "Hi Quillory team,",
                                                  "What happened: ", "What I expected: ", "--attach", report,
                                                  "--attach", actions, "support@quillory.ai"})
                                         .join('|'));
    EXPECT_TRUE(workspace.opened.isEmpty()) << "the fallback ran too";
}

TEST_F(EmailTest, OtherHandlersAMissingToolOrAFailureFallBackToTheFileManagerAndAMailLink) {
    struct Case {
        const char* handler;
        std::optional<int> status;
    };
    for (const Case& c : {Case{"org.gnome.Evolution.desktop", 0}, Case{"thunderbird.desktop", std::nullopt},
                          Case{"thunderbird.desktop", 3}}) {
        QFile::remove(tools + "/xdg-email");
        tools_(QString::fromLatin1(c.handler), c.status);
        workspace.opened.clear();
        workspace.revealed.clear();
        DiagnosticsExport exporter(environment());
        ASSERT_TRUE(send(exporter)) << c.handler;
        const QString report = dir.filePath("cache/Quillory/Quillory-diagnostics.txt");
        EXPECT_EQ(workspace.revealed, QStringList{report}) << c.handler;
        ASSERT_EQ(workspace.opened.size(), 1) << c.handler;
        EXPECT_EQ(workspace.opened.first().first.toEncoded(), "mailto:support@quillory.ai?subject=Quillory%20diagnostics");
    }
    // A mail link nothing opens says why, in the section.
    workspace.openFailure = QStringLiteral("No program handles mailto links");
    DiagnosticsExport exporter(environment());
    ASSERT_TRUE(send(exporter));
    EXPECT_EQ(exporter.message(), "No email program is set up to write to support@quillory.ai: the diagnostics files are "
                                  "in “" + dir.filePath("cache/Quillory") + "”. Attach them to an email to that address "
                                  "from any mail program or webmail.");
    // No report could be written (its folder is a file): no folder is named as holding it.
    const QString blocked = dir.filePath("blocked");
    AtomicFile::write(blocked, "a file where the folder would be");
    DiagnosticsExport::Environment env = environment();
    env.reportFolder = blocked;
    DiagnosticsExport unwritable(env);
    ASSERT_TRUE(send(unwritable));
    EXPECT_EQ(unwritable.message(), "No email program is set up to write to support@quillory.ai, and the diagnostics "
                                    "report couldn’t be written in “" + blocked + "”.");
}

}  // namespace

