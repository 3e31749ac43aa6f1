#include "Platform/SharedLibrary.h"

#include <QStringList>

namespace {

QString soname(const QString& name, int version) { return QStringLiteral("lib%1.so.%2").arg(name).arg(version); }

}  // namespace

SharedLibrary::SharedLibrary(const QString& name, int version) : SharedLibrary(name, QList<int>{version}) {}

SharedLibrary::SharedLibrary(const QString& name, const QList<int>& versions) : m_name(name), m_versions(versions) {
    QStringList names;
    for (int version : versions) names << soname(name, version);
    m_fileName = names.join(QStringLiteral(" or "));
}

SharedLibrary::SharedLibrary(const QString& path) : m_library(path), m_fileName(path) {}

QString SharedLibrary::fileName() const { return m_fileName; }

bool SharedLibrary::open() {
    if (!m_problem.isEmpty()) return false;
    if (m_library.isLoaded()) return true;
    if (m_versions.isEmpty()) {
        if (m_library.load()) return true;
        m_problem = QStringLiteral("%1 could not be opened: %2").arg(fileName(), m_library.errorString());
        return false;
    }
    QStringList reasons;
    for (int version : m_versions) {
        // The exact soname: given a version, QLibrary would also take the unversioned development
        // link (libzip.so), whichever library that points at.
        m_library.setFileName(soname(m_name, version));
        if (m_library.load()) {
            m_fileName = soname(m_name, version);
            return true;
        }
        reasons << m_library.errorString();
    }
    m_problem = QStringLiteral("%1 could not be opened: %2").arg(fileName(), reasons.join(QStringLiteral("; ")));
    return false;
}

QFunctionPointer SharedLibrary::address(const char* name) {
    if (!open()) return nullptr;
    if (QFunctionPointer found = m_library.resolve(name)) return found;
    m_problem = QStringLiteral("%1 has no function %2").arg(fileName(), QString::fromLatin1(name));
    return nullptr;
}
