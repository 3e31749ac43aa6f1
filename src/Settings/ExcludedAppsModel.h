#pragma once

#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class ExcludedApps;
class Workspace;

// The rules of the "Excluded Apps" section over the settings model: the chips, the show-all
// button, the running apps offered and adding a desktop file picked by the user.
class ExcludedAppsModel {
public:
    static inline const QString kCaption = QStringLiteral(
        "Quillory won’t offer to transform text copied in these apps. The capture shortcut and the D-Bus "
        "Services still work everywhere.");
    static inline const QString kNoCandidates = QStringLiteral("No other apps running");
    static inline const QString kRemoveTip = QStringLiteral("Allow the popup in this app again");

    struct Chip {
        QString bundleID;
        QString name;     // the desktop file's name, else the id
        bool installed;   // primary colour when true, secondary otherwise
        std::optional<QIcon> icon;  // "app.dashed" when absent
    };
    struct Toggle {
        QString label;
        QString symbol;
    };
    struct Candidate {
        QString bundleID;
        QString name;
        QIcon icon;
    };

    ExcludedAppsModel(ExcludedApps& excludedApps, Workspace& workspace)
        : m_excludedApps(excludedApps), m_workspace(workspace) {}

    QList<Chip> chips() const;
    // Shown only with nine or more excluded apps.
    std::optional<Toggle> toggle() const;
    void flipShowAll();
    // The first eight excluded apps, or all of them once "Show All" is on.
    QStringList visibleApps() const;
    // The running apps not excluded yet; empty: the menu shows kNoCandidates.
    QList<Candidate> candidates() const;
    void add(const QString& bundleID);
    void remove(const QString& bundleID);
    // Adds the program of a picked desktop file; false (nothing added) for a file that is no
    // application entry.
    bool addDesktopFile(const QString& path);
    // Where the browse dialog starts: the first XDG application folder that exists.
    static QString browseFolder();

private:
    ExcludedApps& m_excludedApps;
    Workspace& m_workspace;
    bool m_showAll = false;
};
