#pragma once

#include "Platform/SharedLibrary.h"

#include <zip.h>

// The C interface of libzip as its header declares it, opened when an archive is first written
// (the diagnostics ZIP, the MCP extension bundle) rather than linked: see SharedLibrary.
struct Libzip {
    decltype(&zip_open) open = nullptr;
    decltype(&zip_close) close = nullptr;
    decltype(&zip_discard) discard = nullptr;
    decltype(&zip_get_error) getError = nullptr;
    decltype(&zip_error_init_with_code) errorInitWithCode = nullptr;
    decltype(&zip_error_strerror) errorText = nullptr;
    decltype(&zip_error_fini) errorFini = nullptr;
    decltype(&zip_dir_add) dirAdd = nullptr;
    decltype(&zip_file_add) fileAdd = nullptr;
    decltype(&zip_file_set_external_attributes) setExternalAttributes = nullptr;
    decltype(&zip_source_buffer) sourceBuffer = nullptr;
    decltype(&zip_source_file) sourceFile = nullptr;
    decltype(&zip_source_free) sourceFree = nullptr;

    // Opens the library and finds every function above; false when it is not installed, with
    // `problem()` saying so in a sentence the user can act on.
    bool load();
    QString problem() const;
    // libzip's description of an error.
    QString reason(zip_error_t* error) const { return QString::fromUtf8(errorText(error)); }

private:
    // Debian 13 ships libzip.so.5, Debian 12 libzip.so.4; the functions above are the same in both.
    SharedLibrary m_file{QStringLiteral("zip"), QList<int>{5, 4}};
};
