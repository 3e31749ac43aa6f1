#pragma once

#include "Base/AtomicFile.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The one JSON file behind a store ("custom-actions.json", "action-sequences.json"). A file
// that is there but cannot be read or decoded is copied aside as "<name>.corrupt.json" (a
// time-stamped name when an earlier copy holds that one); until
// that copy exists the file is never overwritten, so the user's only copy is never lost.
class StoreFile {
public:
    explicit StoreFile(QString path) : m_path(std::move(path)) {}
    // A file whose damaged copy has a name of its own.
    StoreFile(QString path, QString corruptPath) : m_path(std::move(path)), m_corruptPath(std::move(corruptPath)) {}

    const QString& path() const { return m_path; }
    // "<name>.corrupt.json" beside the file, unless the file was given another.
    QString corruptPath() const;

    // The file's bytes; nothing when it does not exist. An existing file that cannot be read
    // is set aside at once (see `setAside`) and reads as empty bytes with `readable` false.
    // The first read also removes the temporary files that writers killed mid-write left
    // beside it (see AtomicFile::removeLeftovers).
    std::optional<QByteArray> read(bool* readable);
    // The log line for those temporary files; empty when there were none.
    QString leftoversNote() const;
    // For a file that is only ever read (another program's): its folder is left as it is.
    void leaveLeftovers() { m_swept = true; }

    // Keeps a copy of a damaged file's bytes. On success the file may be replaced by the next
    // write; on failure every later write is refused. Gives the copy's file name, or nothing.
    std::optional<QString> setAside(const QByteArray& bytes);

    // Replaces the file atomically (creating its folder); an empty string on success, else why not.
    QString write(const QByteArray& bytes);

    bool isProtected() const { return m_protected; }

private:
    QString m_path;
    QString m_corruptPath;
    bool m_protected = false;
    bool m_swept = false;
    AtomicFile::Leftovers m_leftovers;
};
