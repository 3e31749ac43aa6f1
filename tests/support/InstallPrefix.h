#pragma once

#include "support/TestPaths.h"

#include <QDir>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace testing_support {

// The build's programs and desktop files installed into a folder of the test's own, as
// `cmake --install build --prefix <folder>` does for a user.
class InstallPrefix {
public:
    // `name`: the prefix's own folder name inside the temporary one (it may hold a space).
    explicit InstallPrefix(const QString& name = QStringLiteral("usr")) : m_prefix(m_dir.filePath(name)) {
        QProcess cmake;
        cmake.setProcessChannelMode(QProcess::MergedChannels);
        cmake.start(cmakeProgram(), {QStringLiteral("--install"), buildDir(), QStringLiteral("--prefix"), m_prefix});
        m_installed = cmake.waitForFinished(60000) && cmake.exitStatus() == QProcess::NormalExit && cmake.exitCode() == 0;
        m_output = QString::fromUtf8(cmake.readAll());
    }
    bool installed() const { return m_installed; }
    // What cmake said while installing.
    const QString& output() const { return m_output; }
    const QString& prefix() const { return m_prefix; }
    QString path(const QString& relative) const { return QDir(m_prefix).filePath(relative); }

private:
    QTemporaryDir m_dir;
    QString m_prefix;
    bool m_installed = false;
    QString m_output;
};

}  // namespace testing_support
