#pragma once

#include <QLibrary>
#include <QList>
#include <QString>

// A system library opened when a feature first needs it instead of being linked into the
// program. Text recognition, speech, spelling and archives each bring a tree of libraries
// (Tesseract alone pulls in curl, GnuTLS and a dozen image codecs) that would otherwise be
// mapped and relocated at every start, for features most sessions never use. Once opened the
// library stays loaded for the life of the process. Its functions are resolved by name into
// pointers whose types come from the library's own header, so a call through one is checked by
// the compiler as a direct call would be.
class SharedLibrary {
public:
    // `name` without the lib prefix and the suffix; `version` the major number of the soname, so
    // tesseract and 5 open libtesseract.so.5, the file the library's runtime package holds.
    SharedLibrary(const QString& name, int version);
    // The first of several sonames that opens: a library whose major number differs between the
    // releases the program runs on.
    SharedLibrary(const QString& name, const QList<int>& versions);
    // A library at a path: one of the program's own modules.
    explicit SharedLibrary(const QString& path);

    // Opens the library (at once when it is open already). False when it cannot be opened:
    // `problem()` then says why.
    bool open();
    // Opens the library and resolves `name` into `slot`; false, with `problem()` set, when
    // either fails. A failure stays: later calls give false without trying again.
    template <class Function>
    bool bind(Function*& slot, const char* name) {
        slot = reinterpret_cast<Function*>(address(name));
        return slot != nullptr;
    }

    // Why the library or one of its functions could not be had; empty while nothing failed.
    QString problem() const { return m_problem; }
    // The soname (libtesseract.so.5), or the path it was made with; of several sonames, the one
    // opened, or all of them ("libzip.so.5 or libzip.so.4") while none is.
    QString fileName() const;

private:
    QFunctionPointer address(const char* name);

    QLibrary m_library;
    QString m_name;
    QList<int> m_versions;
    QString m_fileName;
    QString m_problem;
};
