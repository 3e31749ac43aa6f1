#pragma once

#include <QString>

// Makes the program's folders owner-only (0700), so no other user can list or enter them.
class AppFolders {
public:
    // Creates the folder (and its parents) and sets it to 0700; false when it cannot.
    static bool ensureFolder(const QString& path);
    // Creates the folder and any missing parents, each 0700 from the moment it exists; folders
    // that are already there are left as they are. False when it is not a folder afterwards.
    static bool makeFolders(const QString& path);
};
