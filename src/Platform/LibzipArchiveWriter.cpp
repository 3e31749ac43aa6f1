#include "Platform/LibzipArchiveWriter.h"

#include <zip.h>

#include <cstdlib>
#include <cstring>

namespace {
QString reason(zip_error_t* error) { return QString::fromUtf8(zip_error_strerror(error)); }
}  // namespace

QString LibzipArchiveWriter::write(const QString& path, const QList<Entry>& entries) {
    int code = 0;
    zip_t* archive = zip_open(path.toLocal8Bit().constData(), ZIP_CREATE | ZIP_EXCL, &code);
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const QString text = reason(&error);
        zip_error_fini(&error);
        return text;
    }
    for (const Entry& entry : entries) {
        const QByteArray name = entry.name.toUtf8();
        zip_int64_t index = -1;
        if (name.endsWith('/')) {
            index = zip_dir_add(archive, name.constData(), ZIP_FL_ENC_UTF_8);
        } else {
            // libzip frees the copy when it is done with it.
            void* copy = std::malloc(size_t(qMax<qsizetype>(entry.bytes.size(), 1)));
            if (!copy) {
                zip_discard(archive);
                return QStringLiteral("out of memory");
            }
            std::memcpy(copy, entry.bytes.constData(), size_t(entry.bytes.size()));
            zip_source_t* source = zip_source_buffer(archive, copy, zip_uint64_t(entry.bytes.size()), 1);
            if (!source) {
                std::free(copy);
            } else {
                index = zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
                if (index < 0) zip_source_free(source);
            }
        }
        if (index < 0) {
            const QString text = reason(zip_get_error(archive));
            zip_discard(archive);
            return text;
        }
    }
    if (zip_close(archive) != 0) {
        const QString text = reason(zip_get_error(archive));
        zip_discard(archive);
        return text;
    }
    return {};
}
