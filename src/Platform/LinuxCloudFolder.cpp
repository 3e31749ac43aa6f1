#include "Platform/LinuxCloudFolder.h"

#include "Platform/FolderHandle.h"

#include <QDir>
#include <QFileInfo>

std::optional<QString> LinuxCloudFolder::syncFolder() const {
    const QString home = QDir::homePath();
    if (home.isEmpty() || !QFileInfo(home).isDir()) return std::nullopt;
    return QDir(home).filePath(QLatin1String(kFolderName));
}

QString LinuxCloudFolder::unavailableReason() const {
    return QStringLiteral("Quillory can’t find your home folder, so there is no “Quillory Sync” folder to sync.");
}

QString LinuxCloudFolder::write(const FolderHandle& folder, const QString& name, const QByteArray& bytes) {
    return folder.write(name, bytes);
}

bool LinuxCloudFolder::remove(const FolderHandle& folder, const QString& name) { return folder.remove(name); }
