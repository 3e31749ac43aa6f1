#include "Platform/SharedLibrary.h"

SharedLibrary::SharedLibrary(const QString& name, int version)
    : m_library(name, version), m_fileName(QStringLiteral("lib%1.so.%2").arg(name).arg(version)) {}

SharedLibrary::SharedLibrary(const QString& path) : m_library(path), m_fileName(path) {}

QString SharedLibrary::fileName() const { return m_fileName; }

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
