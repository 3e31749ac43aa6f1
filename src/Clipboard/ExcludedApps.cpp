#include "Clipboard/ExcludedApps.h"

#include "Platform/Workspace.h"

#include <QCollator>

#include <algorithm>

ExcludedApps::ExcludedApps(UserDefaults& defaults, QObject* parent) : QObject(parent), m_defaults(defaults) {
    m_bundleIDs = m_defaults.stringArray(kDefaultsKey).value_or(QStringList());
}

QStringList ExcludedApps::list() const { return m_defaults.stringArray(kDefaultsKey).value_or(m_bundleIDs); }

bool ExcludedApps::isExcluded(const QString& bundleID) const {
    return !m_activeOverrides.contains(bundleID) && list().contains(bundleID);
}

void ExcludedApps::store() { m_defaults.set(kDefaultsKey, m_bundleIDs); }

void ExcludedApps::add(const QString& bundleID) {
    if (m_bundleIDs.contains(bundleID)) return;
    m_bundleIDs.append(bundleID);
    store();
    Q_EMIT bundleIDsChanged();
}

void ExcludedApps::remove(const QString& bundleID) {
    const bool changed = m_bundleIDs.removeAll(bundleID) > 0;
    store();
    if (changed) Q_EMIT bundleIDsChanged();
}

void ExcludedApps::setOverride(const QString& bundleID, bool on) {
    const bool changed = on ? !m_activeOverrides.contains(bundleID) : m_activeOverrides.contains(bundleID);
    if (on)
        m_activeOverrides.insert(bundleID);
    else
        m_activeOverrides.remove(bundleID);
    if (changed) Q_EMIT activeOverridesChanged();
}

QList<ExcludedApps::RunningCandidate> ExcludedApps::runningCandidates(Workspace& workspace) const {
    QList<RunningCandidate> candidates;
    QSet<QString> seen;
    for (const RunningApp& app : workspace.runningApplications()) {
        if (!app.regular || !app.bundleID) continue;
        const QString& id = *app.bundleID;
        if (id == QLatin1String(Workspace::kOwnBundleID) || m_bundleIDs.contains(id) || seen.contains(id)) continue;
        seen.insert(id);  // one entry per program, however many windows it has
        candidates.append({id, app.name.isEmpty() ? id : app.name, workspace.icon(id)});
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(candidates.begin(), candidates.end(), [&](const RunningCandidate& a, const RunningCandidate& b) {
        return collator.compare(a.name, b.name) < 0;
    });
    return candidates;
}

bool ExcludedApps::isInstalled(Workspace& workspace, const QString& bundleID) const { return workspace.isInstalled(bundleID); }

std::optional<QIcon> ExcludedApps::icon(Workspace& workspace, const QString& bundleID) const {
    if (!workspace.isInstalled(bundleID)) return std::nullopt;
    QIcon icon = workspace.icon(bundleID);
    if (icon.isNull()) return std::nullopt;
    return icon;
}
