#pragma once

#include "Platform/Workspace.h"

#include <QHash>
#include <QSet>
#include <QStringList>

// A scripted desktop: tests set what is in front, what runs and what is installed, and
// read back what was opened.
class FakeWorkspace final : public Workspace {
public:
    std::optional<RunningApp> frontmost;
    QList<RunningApp> running;
    QHash<QString, QString> installed;  // bundle id -> display name
    QList<QPair<QUrl, QString>> opened;  // url, bundle id ("" for the default handler)
    QStringList launched;
    QStringList revealed;                // paths shown in the file manager
    QString openFailure;                 // what open() answers when set
    QHash<QString, QIcon> icons;         // bundle id -> its icon
    int installedQueries = 0;            // calls of isInstalled()
    QList<RunningApp> activated;         // programs asked to come forward
    bool activationBringsForward = true; // an activated program becomes the frontmost one
    QSet<qint64> terminated;             // process ids that have ended

    std::optional<RunningApp> frontmostApplication() override { return frontmost; }
    QList<RunningApp> runningApplications() override { return running; }
    bool isInstalled(const QString& id) override {
        ++installedQueries;
        return installed.contains(id);
    }
    std::optional<QString> displayName(const QString& id) override {
        if (!installed.contains(id)) return std::nullopt;
        return installed.value(id);
    }
    QIcon icon(const QString& id) override { return icons.value(id); }
    QString open(const QUrl& url) override {
        if (!openFailure.isEmpty()) return openFailure;
        opened.append({url, QString()});
        return {};
    }
    QString open(const QUrl& url, const QString& id) override {
        if (!openFailure.isEmpty()) return openFailure;
        if (!installed.contains(id)) return QStringLiteral("The app isn’t installed.");
        opened.append({url, id});
        return {};
    }
    QString launch(const QString& id) override {
        if (!installed.contains(id)) return QStringLiteral("The app isn’t installed.");
        launched.append(id);
        return {};
    }

    QString reveal(const QString& path) override {
        if (!openFailure.isEmpty()) return openFailure;
        revealed.append(path);
        return {};
    }

    bool activate(const RunningApp& app) override {
        activated.append(app);
        if (activationBringsForward) frontmost = app;
        return true;
    }
    bool hasTerminated(const RunningApp& app) override { return terminated.contains(app.pid); }

    static RunningApp app(const QString& id, const QString& name, const QString& windowClass = {}) {
        RunningApp a;
        a.bundleID = id;
        a.name = name;
        a.windowClass = windowClass;
        return a;
    }
};

// Installs a fake workspace for the lifetime of a test.
struct ScopedFakeWorkspace {
    FakeWorkspace fake;
    ScopedFakeWorkspace() { Workspace::setShared(&fake); }
    ~ScopedFakeWorkspace() { Workspace::setShared(nullptr); }
};
