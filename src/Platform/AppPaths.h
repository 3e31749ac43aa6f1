#pragma once

#include "Base/AppFolders.h"

#include <QString>

// Where Quillory keeps its files. Every folder is created owner-only (0700).
// The roots follow the XDG base directories, so tests point them elsewhere by environment.
// The folder helpers themselves are AppFolders, in Base, which writes files below this floor.
class AppPaths {
public:
    // "$XDG_DATA_HOME/Quillory" (the program's own data folder).
    static QString applicationSupport();
    // "$XDG_CONFIG_HOME/Quillory": the user-defaults database lives here.
    static QString configFolder();
    // The former product's defaults domain: "$XDG_CONFIG_HOME/Vorlang".
    static QString legacyConfigFolder();
    // "$XDG_STATE_HOME/Quillory": the log.
    static QString stateFolder();

    // A folder below applicationSupport(), created 0700 when missing.
    static QString supportSubfolder(const QString& name);

    static QString dataHome();
    static QString configHome();
    static QString stateHome();
    static QString cacheHome();
};
