#pragma once

#include "Platform/DesktopEntry.h"
#include "Platform/Workspace.h"

#include <QMap>

#include <memory>
#include <optional>

struct xcb_connection_t;

// The desktop as X11 and the XDG desktop files describe it: the active window
// (_NET_ACTIVE_WINDOW, _NET_WM_PID, WM_CLASS), the window manager's client list, and the
// programs installed in the XDG application folders.
class LinuxWorkspace final : public Workspace {
public:
    // Without a connection (no X11 display) only the desktop-file questions are answered.
    explicit LinuxWorkspace(xcb_connection_t* connection = nullptr);
    ~LinuxWorkspace() override;

    std::optional<RunningApp> frontmostApplication() override;
    QList<RunningApp> runningApplications() override;
    bool isInstalled(const QString& bundleID) override;
    std::optional<QString> displayName(const QString& bundleID) override;
    QIcon icon(const QString& bundleID) override;
    QString open(const QUrl& url) override;
    QCoro::Task<QString> openAndConfirm(QUrl url) override;
    QString open(const QUrl& url, const QString& bundleID) override;
    QString launch(const QString& bundleID) override;
    // The file manager's D-Bus interface (org.freedesktop.FileManager1), else the folder opened.
    QCoro::Task<QString> reveal(QString path) override;
    // A _NET_ACTIVE_WINDOW request for the program's known window, else its topmost one.
    bool activate(const RunningApp& app) override;
    bool isTerminated(const RunningApp& app) override;
    // Follows the root window's _NET_ACTIVE_WINDOW property.
    int addActivationObserver(ActivationObserver observer) override;
    void removeActivationObserver(int id) override;
    // The desktop's default for the file's MIME type, as xdg-mime reports it.
    QCoro::Task<bool> hasDefaultHandler(QString path) override;

    // The desktop file of a window's program: StartupWMClass first, then the desktop id,
    // then the Exec line's program name, each against the window's class and instance.
    static std::optional<DesktopEntry> entryForWindow(const QString& windowClass, const QString& instance,
                                                      const QString& executable = {});
    // The installed desktop file for an id or one of its Linux aliases.
    static std::optional<DesktopEntry> installedEntry(const QString& bundleID);

private:
    std::optional<RunningApp> appForWindow(quint32 window);
    QString start(const QString& bundleID, const QList<QUrl>& urls);

    class ActivationFilter;
    void activeWindowChanged();
    quint32 topmostWindowOf(const RunningApp& app) const;

    xcb_connection_t* m_connection;
    std::unique_ptr<ActivationFilter> m_filter;
    QMap<int, ActivationObserver> m_observers;
    int m_nextObserver = 1;
};
