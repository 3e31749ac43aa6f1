#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

// A desktop tool run without a shell and without blocking the caller's thread: its exit code
// and standard output, or ran false when it could not start or did not end within the limit
// (it is then killed).
struct ToolRun {
    bool ran = false;
    int exitCode = -1;
    QString output;

    static QCoro::Task<ToolRun> run(QString program, QStringList arguments, int limitMs = 30000);
};
