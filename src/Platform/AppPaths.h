#pragma once

#include <QString>

// Where Quillory keeps its files. Every folder is created owner-only (0700).
// The roots follow the XDG base directories, so tests point them elsewhere by environment.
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
    // Creates the folder (and its parents) and sets it to 0700; false when it cannot.
    static bool ensureFolder(const QString& path);

    static QString dataHome();
    static QString configHome();
    static QString stateHome();
    static QString cacheHome();
};
