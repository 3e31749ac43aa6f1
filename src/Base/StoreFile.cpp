#include "Base/StoreFile.h"

#include "Base/AppFolders.h"
#include "Base/AtomicFile.h"

#include <QFileInfo>

QString StoreFile::corruptPath() const {
    if (!m_corruptPath.isEmpty()) return m_corruptPath;
    QString base = m_path;
    if (base.endsWith(QLatin1String(".json"))) base.chop(5);
    return base + QStringLiteral(".corrupt.json");
}

std::optional<QByteArray> StoreFile::read(bool* readable) {
    *readable = true;
    if (!m_swept) {
        m_swept = true;
        m_leftovers = AtomicFile::removeLeftovers(m_path);
    }
    if (!QFileInfo::exists(m_path)) return std::nullopt;
    bool ok = false;
    QByteArray bytes = AtomicFile::read(m_path, &ok);
    if (ok) return bytes;
    // There, but not readable: nothing can be copied aside, so the file must stay untouched.
    *readable = false;
    m_protected = true;
    return QByteArray();
}

std::optional<QString> StoreFile::setAside(const QByteArray& bytes) {
    const QString copy = AtomicFile::writeAside(corruptPath(), bytes);
    if (copy.isEmpty()) {
        m_protected = true;
        return std::nullopt;
    }
    m_protected = false;
    return QFileInfo(copy).fileName();
}

QString StoreFile::write(const QByteArray& bytes) {
    const QString name = QFileInfo(m_path).fileName();
    if (m_protected)
        return name + QStringLiteral(" could not be read and no copy of it could be kept, so it is left as it is");
    if (!AppFolders::ensureFolder(QFileInfo(m_path).absolutePath()))
        return QStringLiteral("could not create the folder ") + QFileInfo(m_path).absolutePath();
    return AtomicFile::write(m_path, bytes);
}

QString StoreFile::leftoversNote() const { return AtomicFile::leftoversNote(QFileInfo(m_path).fileName(), m_leftovers); }
