#include "Platform/ToolRun.h"

#include <QProcess>

#include <qcoro/qcoroprocess.h>

QCoro::Task<ToolRun> ToolRun::run(QString program, QStringList arguments, int limitMs) {
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    ToolRun result;
    auto waiter = qCoro(process);
    QCoro::Task<bool> starting = waiter.start(program, arguments);
    const bool started = co_await starting;
    if (!started) co_return result;
    QCoro::Task<bool> running = waiter.waitForFinished(limitMs);
    co_await running;
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(2000);  // killed: ends at once
        co_return result;
    }
    result.ran = process.exitStatus() == QProcess::NormalExit;
    result.exitCode = process.exitCode();
    result.output = QString::fromUtf8(process.readAllStandardOutput());
    co_return result;
}
