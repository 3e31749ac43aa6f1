#include "Clipboard/ClipboardHistoryStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QSet>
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
        const auto items = HistoryPersistence::load(manifest, logger, &copyFailed);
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

// Killed during ten seconds of a copy every 0.1 s, the program has saved every copy older
// than the last 2 s: a burst faster than the save delay still reaches the disk.
TEST(HistoryCrash, KillDuringABurstOfCopiesLosesAtMostTheLastTwoSeconds) {
    const QString child = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("history_crash_child"));
    ASSERT_TRUE(QFile::exists(child)) << child.toStdString();
    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("Quillory"));
    QProcess process;
    process.start(child, {base, QStringLiteral("burst")});
    ASSERT_TRUE(process.waitForStarted());

    // copy number -> the child's milliseconds since its first copy
    QMap<int, qint64> copiedAt;
    QByteArray pending;
    constexpr int kLastCopy = 100;  // ten seconds of copies
    while (!copiedAt.contains(kLastCopy)) {
        ASSERT_TRUE(process.waitForReadyRead(10000)) << "the child stopped copying after " << copiedAt.size();
        pending += process.readAllStandardOutput();
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QList<QByteArray> fields = pending.left(end).split(' ');
            pending.remove(0, end + 1);
            if (fields.size() == 3 && fields[0] == "copied") copiedAt.insert(fields[1].toInt(), fields[2].toLongLong());
        }
    }
    ::kill(pid_t(process.processId()), SIGKILL);
    ASSERT_TRUE(process.waitForFinished(5000));

    Logger logger(QStringLiteral("history"));
    const auto items = HistoryPersistence::load(QDir(base).filePath(QStringLiteral("history.json")), logger);
    EXPECT_FALSE(QFile::exists(QDir(base).filePath(QStringLiteral("history.corrupt.json"))));
    QSet<int> present;
    for (const auto& clip : items) present.insert(clip.content.asText()->plain.section(QLatin1Char(' '), 1, 1).toInt());
    // Beyond the 2 s, one copy's interval for the write that may still be landing at the kill.
    const qint64 savedBefore = copiedAt.value(kLastCopy) - 2000 - 100;
    int mustBeSaved = 0;
    for (auto it = copiedAt.cbegin(); it != copiedAt.cend(); ++it) {
        if (it.value() > savedBefore) continue;
        ++mustBeSaved;
        EXPECT_TRUE(present.contains(it.key())) << "lost copy " << it.key() << " made at " << it.value() << " ms";
    }
    EXPECT_GE(mustBeSaved, 70);  // the copies really came about every 0.1 s
}
