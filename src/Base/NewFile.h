#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// Writes a new file into a folder under the first free name, never replacing anything: the
// bytes go to a hidden temporary file beside it that is then hard-linked under the name, which
// fails rather than overwrite when another writer took that name first. Where the file system
// has no hard links (vfat, exFAT) the file is created exclusively under the free name instead.
// The file gets the permissions of a file the user makes (0666 under the umask). Blocking;
// callers that may write into one folder at once serialize their calls.
namespace NewFile {

// Hard-links `from` as `to`, both names inside the open folder `folder` (`linkat(2)` when
// empty); a stand-in lets tests act as a file system without hard links.
using LinkCall = std::function<int(int folder, const char* from, const char* to)>;
// The file system's own: `linkat(2)`, following no link at either name.
int hardLink(int folder, const char* from, const char* to);

struct Written {
    QString path;                    // the new file, on success
    std::optional<QString> failure;  // the system's words for what went wrong; nothing is left behind
};

// Writes all bytes to an open file and makes them durable; the system's words on failure.
std::optional<QString> writeAll(int fd, const QByteArray& bytes);

// Tries the names `nameAt(1)`, `nameAt(2)`, … (file names inside `folder`) until one is free.
Written write(const QString& folder, const QByteArray& bytes, const std::function<QString(int n)>& nameAt,
              const LinkCall& link = {});
// The same inside an open folder, every name relative to its descriptor and none followed when
// it is a link; `folderPath` only names the written file.
Written writeAt(int folder, const QString& folderPath, const QByteArray& bytes,
                const std::function<QString(int n)>& nameAt, const LinkCall& link = {});

}  // namespace NewFile
