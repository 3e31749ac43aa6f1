#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include <sys/types.h>

class FolderHandle;

// Which files some process still holds open for writing, as far as /proc shows it: the
// descriptors of this user's processes (this one included), and their access mode. Processes and
// descriptors that cannot be read are passed over, so "not held" means "not seen held".
class FileWriters {
public:
    struct File {
        QString name;  // inside the folder
        dev_t device = 0;
        ino_t inode = 0;
    };

    // The names of `files` in `folder` that a descriptor open for writing points to.
    static QSet<QString> heldOpen(const FolderHandle& folder, const QList<File>& files);
};
