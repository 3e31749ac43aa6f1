// Shared entry point of every test program: a Qt application exists for the whole run,
// except while CTest only lists the tests (no display is needed for that).
#include "Platform/Logger.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <memory>

#include <execinfo.h>
#include <unistd.h>

namespace {

// A crash prints its stack before the process dies of it, so a rare one can be traced from the
// log alone (addr2line turns the offsets into lines).
void printStackAndDie(int signal) {
    void* frames[64];
    const int count = backtrace(frames, 64);
    backtrace_symbols_fd(frames, count, STDERR_FILENO);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace

int main(int argc, char** argv) {
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0) listing = true;
    ::testing::InitGoogleTest(&argc, argv);
    if (listing) return RUN_ALL_TESTS();
    void* warm[1];
    backtrace(warm, 1);  // loads the unwinder now: the handler must not allocate
    for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) std::signal(signal, printStackAndDie);

    // Each run gets its own data, config and state folders: tests never touch a real profile.
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", QDir(home.path()).filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", QDir(home.path()).filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_STATE_HOME", QDir(home.path()).filePath(QStringLiteral("state")).toUtf8());
    Logger::setEchoToStandardError(qEnvironmentVariableIsSet("QUILLORY_TEST_LOG"));

    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
