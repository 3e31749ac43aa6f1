#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QString>

namespace testing_support {

// "build/screenshots/<folder>/<name>.png", the folder made when missing.
inline QString screenshotPath(const QString& folder, const QString& name) {
    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../screenshots/") + folder);
    QDir().mkpath(path);
    return QDir(path).filePath(name + QStringLiteral(".png"));
}

}  // namespace testing_support
