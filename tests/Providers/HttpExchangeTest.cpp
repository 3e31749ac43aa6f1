// The shared network access ends with the application object: its network thread must not
// outlive it, or a reply that arrives while the program exits crashes it.
#include <QCoreApplication>
#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

TEST(HttpExchangeTest, TheSharedNetworkThreadEndsWithTheApplicationWhileARequestIsOpen) {
    QProcess child;
    child.start(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("shared_manager_exit_child")), {});
    ASSERT_TRUE(child.waitForFinished(30000));
    ASSERT_EQ(child.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
    const QStringList threads = QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(threads.isEmpty());  // the main thread at least
    for (const QString& thread : threads) EXPECT_FALSE(thread.startsWith(QStringLiteral("QNetworkAccess"))) << threads.join(", ").toStdString();
}
