#include "Platform/SharedLibrary.h"

SharedLibrary::SharedLibrary(const QString& name, int version)
    : m_library(name, version), m_version(version), m_name(name) {}

QString SharedLibrary::fileName() const { return QStringLiteral("lib%1.so.%2").arg(m_name).arg(m_version); }

bool SharedLibrary::open() {
    if (!m_problem.isEmpty()) return false;
    if (m_library.isLoaded() || m_library.load()) return true;
    m_problem = QStringLiteral("%1 could not be opened: %2").arg(fileName(), m_library.errorString());
    return false;
}

QFunctionPointer SharedLibrary::address(const char* name) {
    if (!open()) return nullptr;
    if (QFunctionPointer found = m_library.resolve(name)) return found;
    m_problem = QStringLiteral("%1 has no function %2").arg(fileName(), QString::fromLatin1(name));
    return nullptr;
}
