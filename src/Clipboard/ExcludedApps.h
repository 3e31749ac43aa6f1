#pragma once

#include "Platform/UserDefaults.h"
#include "Platform/Workspace.h"

#include <QIcon>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <optional>

// The list of programs (by desktop id) in which Quillory stays quiet, stored under
// "excludedApps", plus overrides that lift an exclusion for this session only.
class ExcludedApps : public QObject {
    Q_OBJECT
public:
    struct RunningCandidate {
        QString bundleID;
        QString name;
        QIcon icon;  // null when the program has none
    };

    static inline const QString kDefaultsKey = QStringLiteral("excludedApps");

    explicit ExcludedApps(UserDefaults& defaults, QObject* parent = nullptr);

    const QStringList& bundleIDs() const { return m_bundleIDs; }
    const QSet<QString>& activeOverrides() const { return m_activeOverrides; }
    // The list as the setting holds it now (another part may have rewritten it), else the one
    // read at start.
    QStringList list() const;
    // Whether Quillory stays quiet in `bundleID`: listed, and not lifted for this session.
    bool isExcluded(const QString& bundleID) const;

    void add(const QString& bundleID);
    void remove(const QString& bundleID);
    void setOverride(const QString& bundleID, bool on);
    QList<RunningCandidate> runningCandidates(Workspace& workspace) const;
    bool isInstalled(Workspace& workspace, const QString& bundleID) const;
    // The program's icon; nothing when it is not installed.
    std::optional<QIcon> icon(Workspace& workspace, const QString& bundleID) const;

Q_SIGNALS:
    void bundleIDsChanged();
    void activeOverridesChanged();

private:
    void store();

    UserDefaults& m_defaults;
    QStringList m_bundleIDs;
    QSet<QString> m_activeOverrides;
};
