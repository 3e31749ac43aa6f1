// The program's network access ends before the application object: its network thread must
// not outlive it, or a reply that arrives while the program exits crashes it.
#include "support/EventLoopUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

// The names of a process's threads.
QStringList threadsOf(qint64 pid) {
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    QStringList names;
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks + QLatin1Char('/') + task + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly)) names.append(QString::fromUtf8(comm.readAll()).trimmed());
    }
    return names;
}

}  // namespace

TEST(HttpExchangeTest, TheNetworkThreadEndsWithTheApplicationWhileARequestIsOpen) {
    QProcess child;
    child.start(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("shared_manager_exit_child")), {});
    ASSERT_TRUE(child.waitForStarted(10000));
    ASSERT_TRUE(child.waitForReadyRead(30000)) << child.readAllStandardError().toStdString();
    ASSERT_EQ(child.readAllStandardOutput().trimmed(), "ended") << child.readAllStandardError().toStdString();
    // A finished thread leaves the list a moment after its owner saw it end; one still serving
    // its event loop never does.
    const auto networkThreadLeft = [&] {
        for (const QString& name : threadsOf(child.processId()))
            if (name.startsWith(QStringLiteral("QNetworkAccess"))) return true;
        return false;
    };
    EXPECT_TRUE(testing_support::spinUntil([&] { return !networkThreadLeft(); }, 5000))
        << threadsOf(child.processId()).join(QStringLiteral(", ")).toStdString();
    EXPECT_FALSE(threadsOf(child.processId()).isEmpty());  // the child was looked at while it held
    child.write("g");
    ASSERT_TRUE(child.waitForFinished(10000));
    EXPECT_EQ(child.exitCode(), 0);
}
