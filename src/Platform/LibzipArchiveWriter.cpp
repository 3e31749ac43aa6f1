// libzip is opened when the first archive is written (the diagnostics ZIP, the MCP extension
// bundle), not at start: see SharedLibrary.
#include "Platform/LibzipArchiveWriter.h"

#include "Platform/Libzip.h"

#include <QFile>

#include <cstdlib>
#include <cstring>

QString LibzipArchiveWriter::write(const QString& path, const QList<Entry>& entries) {
    Libzip zip;
    if (!zip.load()) return zip.problem();
    int code = 0;
    zip_t* archive = zip.open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_EXCL, &code);
    if (!archive) {
        zip_error_t error;
        zip.errorInitWithCode(&error, code);
        const QString text = zip.reason(&error);
        zip.errorFini(&error);
        return text;
    }
    for (const Entry& entry : entries) {
        const QByteArray name = entry.name.toUtf8();
        zip_int64_t index = -1;
        if (name.endsWith('/')) {
            index = zip.dirAdd(archive, name.constData(), ZIP_FL_ENC_UTF_8);
        } else if (!entry.file.isEmpty()) {
            zip_source_t* source = zip.sourceFile(archive, QFile::encodeName(entry.file).constData(), 0, -1);
            if (source) {
                index = zip.fileAdd(archive, name.constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
                if (index < 0) zip.sourceFree(source);
            }
        } else {
            // libzip frees the copy when it is done with it.
            void* copy = std::malloc(size_t(qMax<qsizetype>(entry.bytes.size(), 1)));
            if (!copy) {
                zip.discard(archive);
                return QStringLiteral("out of memory");
            }
            std::memcpy(copy, entry.bytes.constData(), size_t(entry.bytes.size()));
            zip_source_t* source = zip.sourceBuffer(archive, copy, zip_uint64_t(entry.bytes.size()), 1);
            if (!source) {
                std::free(copy);
            } else {
                index = zip.fileAdd(archive, name.constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
                if (index < 0) zip.sourceFree(source);
            }
        }
        if (index >= 0 && entry.unixMode != 0 &&
            zip.setExternalAttributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, zip_uint32_t(entry.unixMode) << 16) < 0)
            index = -1;
        if (index < 0) {
            const QString text = zip.reason(zip.getError(archive));
            zip.discard(archive);
            return text;
        }
    }
    if (zip.close(archive) != 0) {
        const QString text = zip.reason(zip.getError(archive));
        zip.discard(archive);
        return text;
    }
    return {};
}
