#pragma once

#include "Platform/ArchiveWriter.h"

// ZIP archives through libzip.
class LibzipArchiveWriter : public ArchiveWriter {
public:
    QString write(const QString& path, const QList<Entry>& entries) override;
};
