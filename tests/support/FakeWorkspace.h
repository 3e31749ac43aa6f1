#pragma once

#include "Platform/Workspace.h"

#include <QHash>
#include <QMap>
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

    bool handlesFiles = true;            // what hasDefaultHandler() answers
    QCoro::Task<bool> hasDefaultHandler(QString) override { co_return handlesFiles; }

    QCoro::Task<QString> reveal(QString path) override {
        if (!openFailure.isEmpty()) co_return QString(openFailure);  // a copy: the task moves what it returns
        revealed.append(path);
        co_return QString();
    }

    // Activation: each request is written down; `activateAnswers` makes the request bring the
    // program in front and tell the observers at once. `activate(app)` scripts a notice.
    QList<RunningApp> activationRequests;
    bool activateAnswers = false;
    QList<qint64> terminatedPids;

    bool activate(const RunningApp& app) override {
        activationRequests.append(app);
        if (activateAnswers) bringToFront(app);
        return true;
    }
    bool isTerminated(const RunningApp& app) override { return terminatedPids.contains(app.pid); }
    int addActivationObserver(ActivationObserver observer) override {
        observers.insert(nextObserver, std::move(observer));
        return nextObserver++;
    }
    void removeActivationObserver(int id) override { observers.remove(id); }
    // The program comes to the front: what the window manager's notice says.
    void bringToFront(const RunningApp& app) {
        frontmost = app;
        const auto copy = observers;
        for (auto it = copy.begin(); it != copy.end(); ++it)
            if (observers.contains(it.key())) it.value()(app);
    }
    QMap<int, ActivationObserver> observers;
    int nextObserver = 1;

    static RunningApp app(const QString& id, const QString& name, const QString& windowClass = {}) {
        RunningApp a;
        a.bundleID = id;
        a.name = name;
        a.windowClass = windowClass;
        return a;
    }
};

