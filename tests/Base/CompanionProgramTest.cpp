#include "Base/CompanionProgram.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

void touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

// The build folder holds every program side by side; an installation keeps the bridge beside the
// program in bin/ and the script helper in libexec/quillory/.
TEST(CompanionProgram, FoundBesideTheProgramElseInTheInstalledLibexecFolder) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString build = root.filePath("build"), prefix = root.filePath("my prefix");
    for (const char* file : {"build/Quillory", "build/quillory-mcp-bridge", "build/quillory-script-helper",
                             "my prefix/bin/quillory", "my prefix/bin/quillory-mcp-bridge",
                             "my prefix/libexec/quillory/quillory-script-helper"})
        ASSERT_NO_FATAL_FAILURE(touch(root.filePath(file)));

    EXPECT_EQ(CompanionProgram::pathIn(build, "quillory-script-helper"), build + "/quillory-script-helper");
    EXPECT_EQ(CompanionProgram::pathIn(build, "quillory-mcp-bridge"), build + "/quillory-mcp-bridge");
    EXPECT_EQ(CompanionProgram::pathIn(prefix + "/bin", "quillory-mcp-bridge"), prefix + "/bin/quillory-mcp-bridge");
    EXPECT_EQ(CompanionProgram::pathIn(prefix + "/bin", "quillory-script-helper"),
              prefix + "/libexec/quillory/quillory-script-helper");
    // A folder is not a program; missing everywhere, the answer names the program's own folder.
    QDir().mkpath(prefix + "/bin/quillory-other");
    EXPECT_EQ(CompanionProgram::pathIn(prefix + "/bin", "quillory-other"), prefix + "/bin/quillory-other");
    EXPECT_EQ(CompanionProgram::pathIn(prefix + "/bin", "missing"), prefix + "/bin/missing");
}

}  // namespace
