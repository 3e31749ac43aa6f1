#include "Settings/ExcludedAppsModel.h"

#include "Actions/Destination.h"
#include "Clipboard/ExcludedApps.h"
#include "Platform/DesktopEntry.h"

#include <QDir>
#include <QFileInfo>

namespace {
constexpr int kShowAllFrom = 9;
constexpr int kVisibleExcludedApps = 8;
}

QList<ExcludedAppsModel::Chip> ExcludedAppsModel::chips() const {
    QList<Chip> out;
    for (const QString& id : visibleApps()) {
        const bool installed = m_excludedApps.isInstalled(m_workspace, id);
        out.append({id, Destination::appName(m_workspace, id).value_or(id), installed,
                    m_excludedApps.icon(m_workspace, id)});
    }
    return out;
}

std::optional<ExcludedAppsModel::Toggle> ExcludedAppsModel::toggle() const {
    const qsizetype count = m_excludedApps.bundleIDs().size();
    if (count < kShowAllFrom) return std::nullopt;
    if (m_showAll) return Toggle{QStringLiteral("Show Fewer"), QStringLiteral("chevron.up")};
    return Toggle{QStringLiteral("Show All %1 Apps…").arg(count), QStringLiteral("chevron.down")};
}

void ExcludedAppsModel::flipShowAll() { m_showAll = !m_showAll; }

QStringList ExcludedAppsModel::visibleApps() const {
    const QStringList& ids = m_excludedApps.bundleIDs();
    if (m_showAll || ids.size() <= kVisibleExcludedApps) return ids;
    return ids.mid(0, kVisibleExcludedApps);
}

QList<ExcludedAppsModel::Candidate> ExcludedAppsModel::candidates() const {
    QList<Candidate> out;
    for (const auto& c : m_excludedApps.runningCandidates(m_workspace)) out.append({c.bundleID, c.name, c.icon});
    return out;
}

void ExcludedAppsModel::add(const QString& bundleID) { m_excludedApps.add(bundleID); }
void ExcludedAppsModel::remove(const QString& bundleID) { m_excludedApps.remove(bundleID); }

bool ExcludedAppsModel::addDesktopFile(const QString& path) {
    const QFileInfo info(path);
    if (info.suffix() != QLatin1String("desktop")) return false;
    const auto entry = DesktopEntry::parse(path, info.completeBaseName());
    // An application entry has a name; a file without one is no desktop entry.
    if (!entry || entry->name.isEmpty()) return false;
    add(entry->id);
    return true;
}

QString ExcludedAppsModel::browseFolder() {
    for (const QString& folder : DesktopEntry::applicationFolders())
        if (QFileInfo(folder).isDir()) return folder;
    return QDir::homePath();
}
