#include "Base/CompanionProgram.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace CompanionProgram {

QString pathIn(const QString& programFolder, const QString& name) {
    const QDir folder(programFolder);
    const QString beside = folder.absoluteFilePath(name);
    if (QFileInfo(beside).isFile()) return beside;
    const QString installed = QDir::cleanPath(folder.absoluteFilePath(QStringLiteral("../libexec/quillory/") + name));
    if (QFileInfo(installed).isFile()) return installed;
    return beside;
}

QString path(const QString& name) { return pathIn(QCoreApplication::applicationDirPath(), name); }

}  // namespace CompanionProgram
