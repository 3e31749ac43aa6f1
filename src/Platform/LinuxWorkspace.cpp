#include "Platform/LinuxWorkspace.h"

#include "Platform/AppAliases.h"
#include "Platform/ToolRun.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>

#include <qcoro/qcoroprocess.h>
#include <qcoro/qcorosignal.h>

#include <xcb/xcb.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <signal.h>

namespace {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

xcb_window_t rootWindow(xcb_connection_t* c) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    return screen ? screen->root : xcb_window_t(XCB_WINDOW_NONE);
}

Reply<xcb_get_property_reply_t> property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t prop, xcb_atom_t type,
                                          uint32_t longLength = 1024) {
    if (prop == XCB_ATOM_NONE) return nullptr;
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, prop, type, 0, longLength), nullptr));
    if (!reply || reply->type == XCB_ATOM_NONE) return nullptr;
    return reply;
}

QList<quint32> windowList(xcb_connection_t* c, xcb_window_t w, const char* name) {
    QList<quint32> out;
    auto reply = property(c, w, atom(c, name), XCB_ATOM_WINDOW, 4096);
    if (!reply || reply->format != 32) return out;
    const auto* values = static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
    const int n = xcb_get_property_value_length(reply.get()) / 4;
    for (int i = 0; i < n; ++i) out.append(values[i]);
    return out;
}

QString executableOf(qint64 pid) {
    if (pid <= 0) return {};
    return QFileInfo(QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget()).fileName();
}

QString notInstalled() { return QStringLiteral("The app isn’t installed."); }

// Why a link or file cannot be opened before anything is asked; empty when it may be.
QString unopenable(const QUrl& url) {
    if (!url.isValid()) return QStringLiteral("“%1” is not a valid link.").arg(url.toString());
    if (url.isLocalFile() && !QFileInfo::exists(url.toLocalFile()))
        return QStringLiteral("The file “%1” doesn’t exist.").arg(url.toLocalFile());
    return {};
}

QString noProgramOpens(const QUrl& url) {
    return QStringLiteral("No program on this computer opens “%1”.").arg(url.toDisplayString());
}

// How long xdg-open may take to say whether a handler took the link: one that starts a program
// and stays with it until it ends (a browser on some desktops) has found one by then.
constexpr int kOpenVerdictMs = 10000;

}  // namespace

// Watches the root window's property changes on the application's connection for a new
// active window; every event goes on to Qt unchanged.
class LinuxWorkspace::ActivationFilter final : public QAbstractNativeEventFilter {
public:
    ActivationFilter(LinuxWorkspace& owner, xcb_connection_t* c)
        : m_owner(owner), m_root(rootWindow(c)), m_active(atom(c, "_NET_ACTIVE_WINDOW")) {
        // Add property changes to whatever the application already listens for on the root.
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, m_root), nullptr));
        const uint32_t mask = (attributes ? attributes->your_event_mask : 0) | XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(c, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(c);
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~ActivationFilter() override {
        if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
    }
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
        const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (notify->window == m_root && notify->atom == m_active) m_owner.activeWindowChanged();
        return false;
    }

private:
    LinuxWorkspace& m_owner;
    xcb_window_t m_root;
    xcb_atom_t m_active;
};

LinuxWorkspace::LinuxWorkspace(xcb_connection_t* connection) : m_connection(connection) {}

LinuxWorkspace::~LinuxWorkspace() = default;

bool LinuxWorkspace::activate(const RunningApp& app) {
    if (!m_connection) return false;
    const xcb_window_t target = app.window != 0 ? xcb_window_t(app.window) : topmostWindowOf(app);
    if (target == XCB_WINDOW_NONE) return false;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = target;
    message.type = atom(m_connection, "_NET_ACTIVE_WINDOW");
    message.data.data32[0] = 2;  // on behalf of the user, as a task switcher asks
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(m_connection, 0, rootWindow(m_connection),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(m_connection);
    return true;
}

bool LinuxWorkspace::isTerminated(const RunningApp& app) {
    if (app.pid <= 0) return false;
    return ::kill(pid_t(app.pid), 0) == -1 && errno == ESRCH;
}

int LinuxWorkspace::addActivationObserver(ActivationObserver observer) {
    if (m_connection && !m_filter && QCoreApplication::instance())
        m_filter = std::make_unique<ActivationFilter>(*this, m_connection);
    const int id = m_nextObserver++;
    m_observers.insert(id, std::move(observer));
    return id;
}

void LinuxWorkspace::removeActivationObserver(int id) { m_observers.remove(id); }

void LinuxWorkspace::activeWindowChanged() {
    if (m_observers.isEmpty()) return;
    const auto front = frontmostApplication();
    if (!front) return;
    // An observer may remove itself (or others) while it is told.
    const QList<int> ids = m_observers.keys();
    for (int id : ids) {
        const auto it = m_observers.constFind(id);
        if (it != m_observers.constEnd()) {
            const ActivationObserver observer = it.value();
            observer(*front);
        }
    }
}

std::optional<DesktopEntry> LinuxWorkspace::entryForWindow(const QString& windowClass, const QString& instance,
                                                           const QString& executable) {
    const QList<DesktopEntry> entries = DesktopEntry::all();
    const QStringList names = QStringList{windowClass, instance}.filter(QRegularExpression(QStringLiteral(".")));
    for (const QString& name : names)
        for (const DesktopEntry& e : entries)
            if (!e.startupWMClass.isEmpty() && e.startupWMClass == name) return e;
    for (const QString& name : names)
        for (const DesktopEntry& e : entries)
            if (e.id.compare(name, Qt::CaseInsensitive) == 0) return e;
    QStringList programs = names;
    if (!executable.isEmpty()) programs.append(executable);
    for (const QString& name : programs) {
        for (const DesktopEntry& e : entries) {
            const auto command = DesktopEntry::commandLine(e.exec);
            if (command && QFileInfo(command->constFirst()).fileName().compare(name, Qt::CaseInsensitive) == 0) return e;
        }
    }
    return std::nullopt;
}

std::optional<DesktopEntry> LinuxWorkspace::installedEntry(const QString& bundleID) {
    if (bundleID.isEmpty()) return std::nullopt;
    for (const QString& id : AppAliases::candidates(bundleID))
        if (auto entry = DesktopEntry::find(id)) return entry;
    return std::nullopt;
}

std::optional<RunningApp> LinuxWorkspace::appForWindow(quint32 window) {
    xcb_connection_t* c = m_connection;
    RunningApp app;
    app.window = window;
    QString instance;
    if (auto reply = property(c, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING)) {
        const QByteArray raw(static_cast<const char*>(xcb_get_property_value(reply.get())),
                             xcb_get_property_value_length(reply.get()));
        const QList<QByteArray> parts = raw.split('\0');
        instance = QString::fromLocal8Bit(parts.value(0));
        app.windowClass = QString::fromLocal8Bit(parts.value(1));
    }
    if (auto reply = property(c, window, atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL)) {
        if (reply->format == 32 && xcb_get_property_value_length(reply.get()) >= 4)
            app.pid = *static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    }
    if (app.windowClass.isEmpty() && instance.isEmpty() && app.pid == 0) return std::nullopt;

    // Docks, desktops and panels are no ordinary programs.
    if (auto reply = property(c, window, atom(c, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM)) {
        const auto* types = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
        const int n = xcb_get_property_value_length(reply.get()) / 4;
        const xcb_atom_t dock = atom(c, "_NET_WM_WINDOW_TYPE_DOCK"), desktop = atom(c, "_NET_WM_WINDOW_TYPE_DESKTOP");
        for (int i = 0; i < n; ++i)
            if (types[i] == dock || types[i] == desktop) app.regular = false;
    }

    if (auto entry = entryForWindow(app.windowClass, instance, executableOf(app.pid))) {
        app.bundleID = entry->id;
        app.name = entry->name;
        if (entry->noDisplay) app.regular = false;
    }
    if (app.name.isEmpty()) app.name = app.windowClass.isEmpty() ? instance : app.windowClass;
    return app;
}

std::optional<RunningApp> LinuxWorkspace::frontmostApplication() {
    if (!m_connection) return std::nullopt;
    const QList<quint32> active = windowList(m_connection, rootWindow(m_connection), "_NET_ACTIVE_WINDOW");
    if (active.isEmpty() || active.constFirst() == XCB_WINDOW_NONE) return std::nullopt;
    return appForWindow(active.constFirst());
}

QList<RunningApp> LinuxWorkspace::runningApplications() {
    QList<RunningApp> apps;
    if (!m_connection) return apps;
    const xcb_window_t root = rootWindow(m_connection);
    QList<quint32> windows = windowList(m_connection, root, "_NET_CLIENT_LIST_STACKING");
    if (windows.isEmpty()) windows = windowList(m_connection, root, "_NET_CLIENT_LIST");
    QSet<QString> seen;
    for (quint32 window : windows) {
        auto app = appForWindow(window);
        if (!app) continue;
        const QString key = app->bundleID.value_or(app->windowClass) + QLatin1Char('#') + QString::number(app->pid);
        if (seen.contains(key)) continue;  // one entry per running instance, not per window
        seen.insert(key);
        apps.append(*app);
    }
    return apps;
}

// The program's topmost client window, by process id, else by window class.
quint32 LinuxWorkspace::topmostWindowOf(const RunningApp& app) const {
    xcb_connection_t* c = m_connection;
    if (!c) return XCB_WINDOW_NONE;
    const xcb_window_t root = rootWindow(c);
    QList<quint32> windows = windowList(c, root, "_NET_CLIENT_LIST_STACKING");
    if (windows.isEmpty()) windows = windowList(c, root, "_NET_CLIENT_LIST");
    const xcb_atom_t pidAtom = atom(c, "_NET_WM_PID");
    // Topmost first: the window the user saw last.
    for (auto it = windows.crbegin(); it != windows.crend(); ++it) {
        if (app.pid > 0) {
            auto reply = property(c, *it, pidAtom, XCB_ATOM_CARDINAL);
            if (reply && reply->format == 32 && xcb_get_property_value_length(reply.get()) >= 4 &&
                qint64(*static_cast<const uint32_t*>(xcb_get_property_value(reply.get()))) == app.pid)
                return *it;
        } else if (!app.windowClass.isEmpty()) {
            if (auto reply = property(c, *it, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING)) {
                const QByteArray raw(static_cast<const char*>(xcb_get_property_value(reply.get())),
                                     xcb_get_property_value_length(reply.get()));
                if (QString::fromLocal8Bit(raw.split('\0').value(1)) == app.windowClass) return *it;
            }
        }
    }
    return XCB_WINDOW_NONE;
}


bool LinuxWorkspace::isInstalled(const QString& bundleID) { return installedEntry(bundleID).has_value(); }

std::optional<QString> LinuxWorkspace::displayName(const QString& bundleID) {
    auto entry = installedEntry(bundleID);
    if (!entry) return std::nullopt;
    return entry->name.isEmpty() ? entry->id : entry->name;
}

QIcon LinuxWorkspace::icon(const QString& bundleID) {
    auto entry = installedEntry(bundleID);
    if (!entry || entry->icon.isEmpty()) return {};
    if (QFileInfo(entry->icon).isAbsolute()) return QIcon(entry->icon);
    return QIcon::fromTheme(entry->icon);
}

QString LinuxWorkspace::open(const QUrl& url) {
    if (const QString why = unopenable(url); !why.isEmpty()) return why;
    if (!QDesktopServices::openUrl(url)) return noProgramOpens(url);
    return {};
}

QCoro::Task<QString> LinuxWorkspace::openAndConfirm(QUrl url) {
    if (const QString why = unopenable(url); !why.isEmpty()) co_return why;
    // xdg-open's exit status says whether anything took the link ("no method available" is 3);
    // the desktop's own opener behind QDesktopServices only says that xdg-open started.
    auto* process = new QProcess;
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    const QString target = url.isLocalFile() ? QFileInfo(url.toLocalFile()).absoluteFilePath() : url.toString(QUrl::FullyEncoded);
    auto waiter = qCoro(process);
    QCoro::Task<bool> starting = waiter.start(QStringLiteral("xdg-open"), {target});
    if (!co_await starting) {
        process->deleteLater();
        co_return noProgramOpens(url);
    }
    QCoro::Task<bool> running = waiter.waitForFinished(kOpenVerdictMs);
    co_await running;
    if (process->state() != QProcess::NotRunning) {
        // Still with the program it started: that program has the link. It goes when it ends.
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        co_return QString();
    }
    const bool opened = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
    process->deleteLater();
    co_return opened ? QString() : noProgramOpens(url);
}

QString LinuxWorkspace::open(const QUrl& url, const QString& bundleID) {
    if (!url.isValid()) return QStringLiteral("“%1” is not a valid link.").arg(url.toString());
    return start(bundleID, {url});
}

QString LinuxWorkspace::launch(const QString& bundleID) { return start(bundleID, {}); }

QCoro::Task<QString> LinuxWorkspace::reveal(QString path) {
    const QFileInfo file(path);
    if (!file.exists()) co_return QStringLiteral("The file “%1” doesn’t exist.").arg(path);
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(file.absoluteFilePath()).toString()} << QString();
    QDBusPendingCallWatcher watcher(QDBusConnection::sessionBus().asyncCall(call, 3000));
    co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    if (!watcher.isError()) co_return QString();
    QCoro::Task<QString> opening = openAndConfirm(QUrl::fromLocalFile(file.absolutePath()));
    const QString failure = co_await opening;
    co_return failure;
}

QCoro::Task<bool> LinuxWorkspace::hasDefaultHandler(QString path) {
    const QString type = QMimeDatabase().mimeTypeForFile(path).name();
    QCoro::Task<ToolRun> asking =
        ToolRun::run(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), type}, 3000);
    const ToolRun query = co_await asking;
    // No way to tell: the caller shows the file instead.
    if (!query.ran || query.exitCode != 0) co_return false;
    co_return !query.output.trimmed().isEmpty();
}

QString LinuxWorkspace::start(const QString& bundleID, const QList<QUrl>& urls) {
    auto entry = installedEntry(bundleID);
    if (!entry) return notInstalled();
    const auto command = DesktopEntry::commandLine(entry->exec, urls, entry->name, entry->icon);
    if (!command) return QStringLiteral("The app “%1” has no usable command to start it.").arg(entry->name);
    QStringList args = *command;
    const QString program = args.takeFirst();
    if (!QProcess::startDetached(program, args))
        return QStringLiteral("The app “%1” could not be started.").arg(entry->name.isEmpty() ? entry->id : entry->name);
    return {};
}
