#include "Platform/Libzip.h"

bool Libzip::load() {
    return m_file.bind(open, "zip_open") && m_file.bind(close, "zip_close") && m_file.bind(discard, "zip_discard") &&
           m_file.bind(getError, "zip_get_error") && m_file.bind(errorInitWithCode, "zip_error_init_with_code") &&
           m_file.bind(errorText, "zip_error_strerror") && m_file.bind(errorFini, "zip_error_fini") &&
           m_file.bind(dirAdd, "zip_dir_add") && m_file.bind(fileAdd, "zip_file_add") &&
           m_file.bind(setExternalAttributes, "zip_file_set_external_attributes") &&
           m_file.bind(sourceBuffer, "zip_source_buffer") && m_file.bind(sourceFile, "zip_source_file") &&
           m_file.bind(sourceFree, "zip_source_free");
}

// The package that holds the library on the release the program was built on, read there from
// the package lists (scripts/install-deps.sh --list runtime).
#ifndef QUILLORY_LIBZIP_PACKAGE
#define QUILLORY_LIBZIP_PACKAGE "libzip"
#endif

QString Libzip::problem() const {
    return QStringLiteral("libzip could not be loaded (install the package " QUILLORY_LIBZIP_PACKAGE "): ") +
           m_file.problem();
}
