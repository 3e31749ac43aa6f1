#pragma once

#include <QByteArray>
#include <QString>

// Whole-file writes that never leave a half-written file behind: the bytes go to a
// temporary file beside the target, are flushed to disk, and replace the target by rename.
// Files are owner-only (0600) unless a mode is given.
class AtomicFile {
public:
    static constexpr int kOwnerOnly = 0600;

    // Returns an empty string on success, else the reason.
    static QString write(const QString& path, const QByteArray& bytes, int mode = kOwnerOnly);
    // Reads a whole file; nullopt-like empty result with ok=false when it cannot be read.
    static QByteArray read(const QString& path, bool* ok = nullptr);
};
