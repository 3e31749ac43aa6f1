#include "Platform/LinuxCloudFolder.h"

#include "Platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace {
CloudFolder* g_shared = nullptr;
}

CloudFolder& CloudFolder::shared() {
    static LinuxCloudFolder desktop;
    return g_shared ? *g_shared : desktop;
}

void CloudFolder::setShared(CloudFolder* folder) { g_shared = folder; }

std::optional<QString> LinuxCloudFolder::syncFolder() const {
    const QString home = QDir::homePath();
    if (home.isEmpty() || !QFileInfo(home).isDir()) return std::nullopt;
    return QDir(home).filePath(QLatin1String(kFolderName));
}

QString LinuxCloudFolder::write(const QString& path, const QByteArray& bytes) { return AtomicFile::write(path, bytes); }

bool LinuxCloudFolder::remove(const QString& path) { return ::unlink(QFile::encodeName(path).constData()) == 0; }
