// Shared entry point of every test program: a Qt application exists for the whole run,
// except while CTest only lists the tests (no display is needed for that).
#include "Actions/ScriptRunner.h"
#include "Platform/Logger.h"
#include "support/TestPaths.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

int main(int argc, char** argv) {
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0) listing = true;
    ::testing::InitGoogleTest(&argc, argv);
    if (listing) return RUN_ALL_TESTS();

    // Each run gets its own data, config and state folders: tests never touch a real profile.
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", QDir(home.path()).filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", QDir(home.path()).filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_STATE_HOME", QDir(home.path()).filePath(QStringLiteral("state")).toUtf8());
    Logger::setEchoToStandardError(qEnvironmentVariableIsSet("QUILLORY_TEST_LOG"));

    ScriptRunner::setHelperPath(testing_support::scriptHelperProgram());

    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
