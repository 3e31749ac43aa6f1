#pragma once

#include "Base/ProductInfo.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

// The program's log: subsystem "ai.quillory.Quillory", one category per component.
// Lines go to standard error and to "$XDG_STATE_HOME/Quillory/quillory.log".
// Clipboard and model text is passed through Logger::privateValue and so never written.
class Logger {
public:
    explicit Logger(QString category);

    void info(const QString& message) const;
    void error(const QString& message) const;

    // What a private value is written as.
    static QString privateValue(const QString& value = {});

    static constexpr const char* kSubsystem = ProductInfo::kProgramID;
    // This session's lines read back from the log file (for the diagnostics report).
    static QStringList sessionLines();
    // The line that starts this session's lines in the log file.
    static QString sessionMarker();
    // A line's time: "2025-03-01 10:15:02.123+01:00".
    static QString timeStamp(const QDateTime& time);
    // The log file in use; tests may point it elsewhere before the first line is written.
    static QString logFilePath();
    static void setLogFilePath(const QString& path);
    // Tests silence standard error.
    static void setEchoToStandardError(bool echo);

    const QString& category() const { return m_category; }

private:
    void write(const char* level, const QString& message) const;
    QString m_category;
};
