#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include <sys/stat.h>

// A folder opened without following a link at its own name, and the file operations inside it,
// all relative to its descriptor: a folder someone swapped for a link, by hand or by a sync
// tool, is refused instead of leading somewhere else. Move-only; closes its descriptor.
class FolderHandle {
public:
    enum class Failure {
        none,
        missing,    // nothing of that name
        link,       // a symbolic link, wherever it points
        notFolder,  // a file or something else that is no folder
        notOwned,   // a folder of another user
        unreadable, // there, but it could not be opened
    };

    FolderHandle() = default;
    FolderHandle(FolderHandle&& other) noexcept;
    FolderHandle& operator=(FolderHandle&& other) noexcept;
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;
    ~FolderHandle();

    // The folder at `path`, when it is one of this user's own folders; its parents may be links.
    static FolderHandle open(const QString& path, Failure* failure);
    // The folder `name` inside this one, under the same rule.
    FolderHandle openChild(const QString& name, Failure* failure) const;
    // Makes the folder `name` inside this one (default attributes); true when a folder (no link)
    // is there now.
    bool makeChild(const QString& name) const;

    bool isValid() const { return m_fd >= 0; }
    int descriptor() const { return m_fd; }
    // The path it was opened by, for logs and for services that take paths.
    const QString& path() const { return m_path; }
    QString filePath(const QString& name) const;
    // Where the folder is now, as the kernel names it (its real path); empty when unknown.
    QString realPath() const;

    // The names inside, without "." and "..", in the listing's order; empty when it cannot be listed.
    // A name whose bytes are no text in the file-name encoding (not UTF-8) cannot be opened by a
    // decoded name: it goes to `undecodable`, as its bytes, when that is given, and is left out.
    QStringList entries(QList<QByteArray>* undecodable = nullptr) const;
    // The entry's own status (a link is not followed); nothing when it is gone.
    std::optional<struct stat> status(const QString& name) const;
    // The whole regular file at `name`, at most `maxBytes`; nothing when it is no regular file,
    // is larger or cannot be read. A link is not followed and a pipe is not waited on.
    std::optional<QByteArray> readRegular(const QString& name, qint64 maxBytes) const;
    // Writes the whole file at `name` by way of a temporary one and a rename; empty on success.
    QString write(const QString& name, const QByteArray& bytes) const;
    // Deletes the entry `name` (never what a link points to); false when it could not.
    bool remove(const QString& name) const;

private:
    FolderHandle(int fd, QString path) : m_fd(fd), m_path(std::move(path)) {}
    static FolderHandle openAt(int parent, const QString& name, const QString& path, Failure* failure);

    int m_fd = -1;
    QString m_path;
};
