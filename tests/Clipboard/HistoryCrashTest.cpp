#include "Clipboard/ClipboardHistoryStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <random>

#include <signal.h>

// A process killed at any moment leaves a history that loads and holds every clip whose
// save had completed.
TEST(HistoryCrash, KillAtRandomMomentsNeverLosesASavedClip) {
    const QString child = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("history_crash_child"));
    ASSERT_TRUE(QFile::exists(child)) << child.toStdString();
    std::mt19937 random(20260301);
    std::uniform_int_distribution<int> delay(0, 300);
    int roundsWithSaves = 0;
    for (int round = 0; round < 20; ++round) {
        QTemporaryDir dir;
        const QString base = dir.filePath(QStringLiteral("Quillory"));
        QProcess process;
        process.start(child, {base, QString::number(round)});
        ASSERT_TRUE(process.waitForStarted());
        // The kill lands a random moment after the child's first completed save, so a slow
        // start on a loaded machine does not turn rounds into kills before any work.
        QByteArray output;
        while (!output.contains("saved ") && process.waitForReadyRead(10000)) output += process.readAllStandardOutput();
        ASSERT_TRUE(output.contains("saved ")) << "round " << round << ": the child never saved";
        // Waits on the process, not on a clock: the kill must land at a real moment of its work.
        process.waitForFinished(delay(random));
        ASSERT_EQ(process.state(), QProcess::Running) << "round " << round;
        ::kill(pid_t(process.processId()), SIGKILL);
        ASSERT_TRUE(process.waitForFinished(5000));
        output += process.readAllStandardOutput();

        int lastSaved = -1;
        for (const QByteArray& line : output.split('\n'))
            if (line.startsWith("saved ")) lastSaved = line.mid(6).toInt();

        const QString manifest = QDir(base).filePath(QStringLiteral("history.json"));
        Logger logger(QStringLiteral("history"));
        bool copyFailed = false;
        const auto items = ClipboardHistoryStore::load(manifest, logger, &copyFailed);
        EXPECT_FALSE(QFile::exists(QDir(base).filePath(QStringLiteral("history.corrupt.json"))))
            << "round " << round << ": the history file was torn";
        if (lastSaved < 0) continue;
        ++roundsWithSaves;
        QSet<int> present;
        for (const auto& clip : items) {
            const QString plain = clip.content.asText()->plain;
            present.insert(plain.section(QLatin1Char(' '), 1, 1).toInt());
        }
        for (int i = 0; i <= lastSaved; ++i) ASSERT_TRUE(present.contains(i)) << "round " << round << " lost clip " << i;
    }
    EXPECT_GT(roundsWithSaves, 10);  // the kills really landed while saves were going on
}
