#pragma once

#include "Platform/UserDefaults.h"
#include "Platform/Workspace.h"

#include <QIcon>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <optional>

// The shared list of programs (by desktop id) in which Quillory stays quiet, stored under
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

    // Tests build their own over an in-memory store; the program uses shared().
    explicit ExcludedApps(UserDefaults& defaults, QObject* parent = nullptr);

    static ExcludedApps& shared();
    // Tests install their own; nullptr restores the program's.
    static void setShared(ExcludedApps* instance);

    const QStringList& bundleIDs() const { return m_bundleIDs; }
    const QSet<QString>& activeOverrides() const { return m_activeOverrides; }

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
