// Quillory installed as a Linux program: the dependency script on a fresh machine, the files
// `cmake --install` lays out (checked by the desktop's own validators) and the .deb of `make package`.
#include "Base/AtomicFile.h"
#include "support/InstallPrefix.h"
#include "support/TestPaths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

#include <gtest/gtest.h>

#include <unistd.h>

using testing_support::InstallPrefix;

namespace {

struct ToolResult {
    int exitCode = -1;
    QString out, err;
};
ToolResult run(const QString& program, const QStringList& arguments, const QProcessEnvironment& env = {},
        int limitMs = 60000) {
    QProcess process;
    if (!env.isEmpty()) process.setProcessEnvironment(env);
    process.start(program, arguments);
    ToolResult result;
    if (!process.waitForFinished(limitMs) || process.exitStatus() != QProcess::NormalExit) return result;
    result.exitCode = process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

const QStringList kInstalledFiles = {
    "bin/quillory",
    "bin/quillory-mcp-bridge",
    "libexec/quillory/quillory-script-helper",
    "libexec/quillory/quillory-audio.so",
    "libexec/quillory/quillory-keyring.so",
    "share/applications/ai.quillory.Quillory.desktop",
    "share/mime/packages/ai.quillory.Quillory.xml",
    "share/dbus-1/services/ai.quillory.Quillory.service",
    "share/icons/hicolor/scalable/apps/ai.quillory.Quillory.svg",
    "share/metainfo/ai.quillory.Quillory.metainfo.xml",
    "share/man/man1/quillory.1.gz",
    "share/man/man1/quillory-mcp-bridge.1.gz",
    "share/doc/quillory/copyright",
    "share/doc/quillory/changelog.gz",
};
const QStringList kPrograms = {"bin/quillory", "bin/quillory-mcp-bridge", "libexec/quillory/quillory-script-helper"};
const QStringList kModules = {"libexec/quillory/quillory-audio.so", "libexec/quillory/quillory-keyring.so"};

QString lineStarting(const QString& text, const QString& key) {
    for (const QString& line : text.split('\n'))
        if (line.startsWith(key)) return line;
    return {};
}

// Under a plain prefix and under one with a space, which the desktop file must quote.
TEST(Installing, TheInstalledFilesPassTheDesktopValidatorsAndNameTheInstalledProgram) {
    for (const QString& name : {QStringLiteral("usr"), QStringLiteral("my programs")}) {
        SCOPED_TRACE(name.toStdString());
        const InstallPrefix install(name);
        ASSERT_TRUE(install.installed()) << install.output().toStdString();
        for (const QString& file : kInstalledFiles) EXPECT_TRUE(QFileInfo(install.path(file)).isFile()) << file.toStdString();
        for (const QString& program : kPrograms)
            EXPECT_TRUE(QFileInfo(install.path(program)).isExecutable()) << program.toStdString();

        const QString desktopFile = install.path("share/applications/ai.quillory.Quillory.desktop");
        const QString metainfo = install.path("share/metainfo/ai.quillory.Quillory.metainfo.xml");
        const ToolResult desktop = run("desktop-file-validate", {desktopFile});
        EXPECT_EQ(desktop.exitCode, 0) << (desktop.out + desktop.err).toStdString();
        EXPECT_FALSE(desktop.out.contains("error:")) << desktop.out.toStdString();
        const ToolResult appstream = run("appstreamcli", {"validate", "--no-net", metainfo});
        EXPECT_EQ(appstream.exitCode, 0) << (appstream.out + appstream.err).toStdString();

        const QString program = install.path("bin/quillory");
        const QString quoted = name.contains(' ') ? '"' + program + '"' : program;
        EXPECT_EQ(lineStarting(QString::fromUtf8(AtomicFile::read(desktopFile)), "Exec="), "Exec=" + quoted + " %U");
        // Docks tie the program's windows (class "Quillory") to this entry.
        EXPECT_EQ(lineStarting(QString::fromUtf8(AtomicFile::read(desktopFile)), "StartupWMClass="), "StartupWMClass=Quillory");
        const QString service = QString::fromUtf8(AtomicFile::read(install.path("share/dbus-1/services/ai.quillory.Quillory.service")));
        EXPECT_EQ(lineStarting(service, "Exec="), "Exec=\"" + program + '"');
        EXPECT_EQ(lineStarting(service, "Name="), "Name=ai.quillory.Quillory");
        const QString meta = QString::fromUtf8(AtomicFile::read(metainfo));
        for (const char* provided : {"<binary>quillory</binary>", "<binary>quillory-mcp-bridge</binary>",
                                     "<launchable type=\"desktop-id\">ai.quillory.Quillory.desktop</launchable>"})
            EXPECT_TRUE(meta.contains(provided)) << provided;
    }
}

// `make package` into a folder of the test's own: the .deb's path, or a fatal failure.
void pack(const QTemporaryDir& out, QString& deb) {
    ASSERT_TRUE(out.isValid());
    const QString cpack = QFileInfo(testing_support::cmakeProgram()).dir().filePath("cpack");
    const ToolResult packed = run(cpack, {"--config", testing_support::buildDir() + "/CPackConfig.cmake", "-B", out.path()}, {}, 120000);
    ASSERT_EQ(packed.exitCode, 0) << (packed.out + packed.err).toStdString();
    const QStringList debs = QDir(out.path()).entryList({"*.deb"}, QDir::Files);
    ASSERT_EQ(debs.size(), 1) << debs.join(' ').toStdString();
    const ToolResult arch = run("dpkg", {"--print-architecture"});
    EXPECT_EQ(debs[0], "quillory_" QUILLORY_VERSION "_" + arch.out.trimmed() + ".deb");
    deb = QDir(out.path()).filePath(debs[0]);
}

TEST(Installing, ThePackageHoldsTheInstalledLayoutWithDependenciesReadFromThePrograms) {
    QTemporaryDir out;
    QString deb;
    ASSERT_NO_FATAL_FAILURE(pack(out, deb));

    const ToolResult fields = run("dpkg-deb", {"-f", deb, "Package", "Depends"});
    EXPECT_TRUE(fields.out.contains("Package: quillory\n")) << fields.out.toStdString();
    // Read from the programs and modules by dpkg-shlibdeps: the Qt, D-Bus, sound and keyring
    // libraries they link; and named by the package: what the program opens on first use.
    for (const char* library : {"libqt6core6", "libqt6widgets6", "libdbus-1-3", "libstdc++6", "qt6-qpa-plugins",
                                "libqt6multimedia6", "libsecret-1-0", "libtesseract5", "libpocketsphinx3",
                                "libhunspell-1.7-0"})
        EXPECT_TRUE(fields.out.contains(library)) << library << "\n" << fields.out.toStdString();
    // libzip's package is named by the release: libzip4 on Debian 12, libzip5 on Debian 13.
    const ToolResult runtime = run("bash", {testing_support::sourceDir() + "/scripts/install-deps.sh", "--list", "runtime"});
    ASSERT_EQ(runtime.exitCode, 0) << runtime.err.toStdString();
    const QStringList runtimeNames = runtime.out.split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(runtimeNames.filter(QRegularExpression("^libzip[45]$")).size(), 1) << runtime.out.toStdString();
    QStringList depends;
    for (const QString& entry : lineStarting(fields.out, "Depends: ").mid(9).split(','))
        depends << entry.trimmed().section(' ', 0, 0);
    for (const QString& name : runtimeNames)
        EXPECT_TRUE(depends.contains(name)) << name.toStdString() << "\n" << fields.out.toStdString();

    const QString unpacked = out.filePath("unpacked");
    ASSERT_EQ(run("dpkg-deb", {"-x", deb, unpacked}).exitCode, 0);
    QStringList files;
    for (QDirIterator it(unpacked, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        files << QDir(unpacked).relativeFilePath(it.next());
    files.sort();
    QStringList expected;
    for (const QString& file : kInstalledFiles) expected << "usr/" + file;
    expected.sort();
    EXPECT_EQ(files, expected);
    const QString desktop = QString::fromUtf8(AtomicFile::read(unpacked + "/usr/share/applications/ai.quillory.Quillory.desktop"));
    EXPECT_EQ(lineStarting(desktop, "Exec="), "Exec=/usr/bin/quillory %U");
    // Nothing of this machine's checkout: no build or source folder in any file, programs included.
    for (const QString& file : files) {
        const QByteArray bytes = AtomicFile::read(QDir(unpacked).filePath(file));
        EXPECT_FALSE(bytes.contains(QFile::encodeName(testing_support::buildDir()))) << file.toStdString();
        EXPECT_FALSE(bytes.contains(QFile::encodeName(testing_support::sourceDir()))) << file.toStdString();
    }
}

// The dependency script as a user without root runs it: with sudo it asks sudo; without, it says
// in one sentence what to do and installs nothing. Debian's own nodejs and npm are added when the
// machine has no node or npm. With --program it asks only for what the program needs. A name that
// differs between the releases is the one the package lists know. Everything it runs is a
// stand-in on its PATH that records its call.
TEST(Installing, TheDependencyScriptAsksForRootOnceAndAddsNodeOnlyWhenMissing) {
    struct Case {
        bool sudo, node, program;
    };
    for (const Case c : {Case{false, false, false}, Case{true, false, false}, Case{true, true, false},
                         Case{true, false, true}}) {
        SCOPED_TRACE(testing::Message() << "sudo " << c.sudo << ", node " << c.node << ", program only " << c.program);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        // Readable by the unprivileged user the script runs as.
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                              QFileDevice::ReadOther | QFileDevice::ExeOther | QFileDevice::WriteOther);
        const QString bin = dir.filePath("bin"), calls = dir.filePath("calls");
        QDir().mkpath(bin);
        const auto standIn = [&](const QString& name, const QString& body) {
            const QString path = bin + '/' + name;
            ASSERT_EQ(AtomicFile::write(path, ("#!/bin/sh\n" + body + "\n").toUtf8()), QString());
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                            QFileDevice::ReadOther | QFileDevice::ExeOther);
        };
        // Nothing counts as installed.
        ASSERT_NO_FATAL_FAILURE(standIn("dpkg-query", "exit 1"));
        ASSERT_NO_FATAL_FAILURE(standIn("apt-get", "echo \"apt-get $*\" >> " + calls));
        // As Debian 12: its own clang 14's runtime and clang 19's too, which its clang cannot use.
        ASSERT_NO_FATAL_FAILURE(standIn("apt-cache", "for name; do case $name in libclang-rt-14-dev | libclang-rt-19-dev) "
                                                     "echo \"Package: $name\";; esac; done"));
        if (c.sudo) ASSERT_NO_FATAL_FAILURE(standIn("sudo", "echo \"sudo $*\" >> " + calls));
        if (c.node) {
            ASSERT_NO_FATAL_FAILURE(standIn("node", "exit 0"));
            ASSERT_NO_FATAL_FAILURE(standIn("npm", "exit 0"));
        }
        for (const char* tool : {"grep", "id", "sed"}) QFile::link(QStandardPaths::findExecutable(tool), bin + '/' + tool);
        const QString script = dir.filePath("install-deps.sh");
        ASSERT_TRUE(QFile::copy(testing_support::sourceDir() + "/scripts/install-deps.sh", script));
        QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::ReadOther);

        QProcessEnvironment env;
        env.insert("PATH", bin);
        // As root, the script runs as nobody.
        const bool root = ::geteuid() == 0;
        const QStringList options = c.program ? QStringList{"--program"} : QStringList{};
        const QStringList asNobody = QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", "--", "/bin/bash", script} + options;
        const ToolResult result = root ? run("/usr/bin/setpriv", asNobody, env) : run("/bin/bash", QStringList{script} + options, env);
        const QStringList called = QString::fromUtf8(AtomicFile::read(calls)).split('\n', Qt::SkipEmptyParts);
        if (!c.sudo) {
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_TRUE(called.isEmpty()) << called.join('\n').toStdString();
            const QStringList lines = result.err.split('\n', Qt::SkipEmptyParts);
            ASSERT_EQ(lines.size(), 1) << result.err.toStdString();
            EXPECT_TRUE(lines[0].endsWith("as root, or install sudo.")) << lines[0].toStdString();
            EXPECT_TRUE(lines[0].contains(" nodejs npm ")) << lines[0].toStdString();
            continue;
        }
        EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
        ASSERT_EQ(called.size(), 2) << called.join('\n').toStdString();
        EXPECT_TRUE(called[0].startsWith("sudo apt-get update"));
        EXPECT_TRUE(called[1].startsWith("sudo apt-get install"));
        const QStringList words = called[1].split(' ');
        for (const char* package : {"fonts-dejavu-extra", "dpkg-dev", "qt6-base-dev", "libzip-dev"})
            EXPECT_TRUE(words.contains(package)) << package;
        // The tests' packages, only for the tests.
        for (const char* package : {"desktop-file-utils", "appstream", "lintian", "xvfb", "clang", "libclang-rt-14-dev",
                                    "copyq", "iproute2", "libgtest-dev"})
            EXPECT_EQ(words.contains(package), !c.program) << package;
        EXPECT_FALSE(words.contains("libclang-rt-19-dev")) << "not the release's own clang's";
        EXPECT_EQ(called[1].contains(" nodejs npm"), !c.node && !c.program) << called[1].toStdString();
    }
}

// Debian's own check of the package finds no error and no warning. Its info tags say nothing
// against the package; they stay in the output for a look.
TEST(Installing, LintianFindsNoErrorOrWarningInThePackage) {
    const ToolResult version = run("lintian", {"--version"});
    ASSERT_EQ(version.exitCode, 0) << "lintian is not installed: scripts/install-deps.sh installs it with the tests' packages";
    QTemporaryDir out;
    QString deb;
    ASSERT_NO_FATAL_FAILURE(pack(out, deb));
    const ToolResult checked = run("lintian", {"--display-info", "--tag-display-limit", "0", deb}, {}, 150000);
    ASSERT_GE(checked.exitCode, 0) << "lintian did not finish";
    QStringList complaints;
    for (const QString& line : checked.out.split('\n'))
        if (line.startsWith("E: ") || line.startsWith("W: ")) complaints << line;
    EXPECT_TRUE(complaints.isEmpty()) << complaints.join('\n').toStdString();
    EXPECT_EQ(checked.exitCode, 0) << (checked.out + checked.err).toStdString();
    std::printf("%s: lintian %s%s", qPrintable(QFileInfo(deb).fileName()), qPrintable(version.out),
                qPrintable(checked.out.isEmpty() ? QStringLiteral("no tags\n") : checked.out));
}

// Both manual pages render through man as a user reads them, without a complaint from the
// formatter, and say what the program is called and how the bus starts Quillory.
TEST(Installing, TheManualPagesRenderWithTheProgramsNameAndTheirDBusLine) {
    const ToolResult manVersion = run("man", {"--version"});
    ASSERT_EQ(manVersion.exitCode, 0) << "man is not installed: scripts/install-deps.sh installs man-db with the tests' packages";
    const InstallPrefix install;
    ASSERT_TRUE(install.installed()) << install.output().toStdString();
    struct Page {
        QString file, name, dbusLine;
    };
    const Page pages[] = {
        {"share/man/man1/quillory.1.gz", "quillory - clipboard history with text actions next to the pointer",
         "Quillory owns the name ai.quillory.Quillory on the session bus"},
        {"share/man/man1/quillory-mcp-bridge.1.gz", "quillory-mcp-bridge - connect an MCP client to Quillory",
         "The bridge asks the session bus to start the service ai.quillory.Quillory"},
    };
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("MANWIDTH", "80");
    env.insert("LC_ALL", "C.UTF-8");
    for (const Page& page : pages) {
        SCOPED_TRACE(page.file.toStdString());
        const ToolResult shown = run("man", {"--warnings", "-E", "UTF-8", "-l", install.path(page.file)}, env);
        ASSERT_EQ(shown.exitCode, 0) << shown.err.toStdString();
        EXPECT_TRUE(shown.err.isEmpty()) << "the formatter's warnings: " << shown.err.toStdString();
        // Words joined as the text flows, whatever the line breaks.
        const QString text = shown.out.simplified().replace(QChar(0x2010), '-').replace(QChar(0x2212), '-');
        EXPECT_TRUE(text.contains("NAME " + page.name)) << text.toStdString();
        EXPECT_TRUE(text.contains("D-BUS ACTIVATION " + page.dbusLine)) << text.toStdString();
        EXPECT_TRUE(text.contains("FILES ") && text.contains("ENVIRONMENT ")) << text.toStdString();
    }
}

// The installed programs and modules carry the distribution's hardening, as readelf shows it:
// relocations read-only after start (RELRO, BIND_NOW), position independent programs, a stack
// protector and, where the optimiser is on, fortified libc calls in the two commands.
TEST(Installing, TheInstalledProgramsAreHardened) {
    const ToolResult readelfVersion = run("readelf", {"--version"});
    ASSERT_EQ(readelfVersion.exitCode, 0) << "readelf (binutils) is not installed";
    const InstallPrefix install;
    ASSERT_TRUE(install.installed()) << install.output().toStdString();
    for (const QString& file : kPrograms + kModules) {
        SCOPED_TRACE(file.toStdString());
        const QString path = install.path(file);
        const ToolResult headers = run("readelf", {"-W", "--file-header", "--program-headers", "--dynamic", path});
        ASSERT_EQ(headers.exitCode, 0) << headers.err.toStdString();
        EXPECT_TRUE(headers.out.contains("GNU_RELRO")) << "no RELRO";
        EXPECT_TRUE(headers.out.contains(QRegularExpression("\\(FLAGS\\)\\s+BIND_NOW|\\(FLAGS_1\\)\\s+Flags:.* NOW")))
            << "no BIND_NOW";
        EXPECT_TRUE(headers.out.contains(QRegularExpression("Type:\\s+DYN "))) << "not position independent";
        if (kPrograms.contains(file)) {
            EXPECT_TRUE(headers.out.contains(QRegularExpression("\\(FLAGS_1\\)\\s+Flags:.* PIE"))) << "not a PIE";
        }
        const ToolResult symbols = run("readelf", {"-W", "--dyn-syms", path});
        EXPECT_TRUE(symbols.out.contains("__stack_chk_fail")) << "no stack protector";
#ifdef QUILLORY_FORTIFIED_BUILD
        // The helper and the modules make no libc call whose buffer size the compiler knows, so
        // fortification leaves no mark in them.
        if (file.startsWith("bin/")) {
            EXPECT_TRUE(symbols.out.contains(QRegularExpression("__\\w+_chk@"))) << "no fortified call";
        }
#endif
    }
}

}  // namespace
