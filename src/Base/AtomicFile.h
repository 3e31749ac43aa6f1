#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

// Whole-file writes that never leave a half-written file behind: the bytes go to a
// temporary file beside the target, are flushed to disk, and replace the target by rename.
// Files are owner-only (0600) unless a mode is given.
class AtomicFile {
public:
    static constexpr int kOwnerOnly = 0600;

    // Returns an empty string on success, else the reason.
    static QString write(const QString& path, const QByteArray& bytes, int mode = kOwnerOnly);
    // The same inside an open folder (or AT_FDCWD), without following a link at the name.
    static QString writeAt(int folder, const QString& name, const QByteArray& bytes, int mode = kOwnerOnly);
    // The same for a file made of pieces written one after the other, so a large file kept in
    // parts is never copied into one buffer first.
    // The views must stay valid until it returns.
    static QString writePieces(const QString& path, const QList<QByteArrayView>& pieces, int mode = kOwnerOnly);
    // Reads a whole file; nullopt-like empty result with ok=false when it cannot be read.
    // Only a regular file is read: a folder, FIFO or device at the name cannot be.
    static QByteArray read(const QString& path, bool* ok = nullptr);
    // The same for a file from outside: `ok` is false as well when it holds more than
    // `maxBytes` (any size when negative).
    static QByteArray readRegular(const QString& path, qint64 maxBytes, bool* ok);
    // The same for a name inside an open folder; a link at the name is not followed.
    static QByteArray readRegularAt(int folder, const QString& name, qint64 maxBytes, bool* ok);

    // Keeps a damaged file's bytes at `copyPath` ("<name>.corrupt.json"), or, when an earlier
    // copy already holds that name, at a time-stamped name beside it
    // ("<name>.corrupt-20260101-120000-000.json"): an earlier copy is never replaced. Gives the
    // path written, or an empty string when no copy could be kept.
    static QString writeAside(const QString& copyPath, const QByteArray& bytes);

    // Temporary files of writes that never finished ("<name>.tmp-<pid>-<n>", left by a
    // writer that was killed): those beside `path` whose writer is no running process of this
    // user are removed; a live writer's are kept, for it may still rename them. Gives what went.
    struct Leftovers {
        int files = 0;
        qint64 bytes = 0;
    };
    static Leftovers removeLeftovers(const QString& path);
    // The log line for what was removed beside `name`; empty when nothing was.
    static QString leftoversNote(const QString& name, const Leftovers& leftovers);

private:
    static QString writePiecesAt(int folder, const QString& name, const QList<QByteArrayView>& pieces, int mode);
    // Reads the regular file behind a descriptor opened for reading, and closes it.
    static QByteArray readOpened(int fd, qint64 maxBytes, bool* ok);
};
