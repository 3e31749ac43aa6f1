#pragma once

#include "Base/ProductInfo.h"

#include <QIcon>
#include <QList>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// Another program as the desktop knows it. Its "bundle identifier" is its desktop-file id
// (the .desktop name without the suffix, e.g. "org.gnome.TextEditor").
struct RunningApp {
    std::optional<QString> bundleID;  // desktop-file id; absent when no desktop file matches
    QString name;                     // display name (desktop file Name=, else the window class)
    qint64 pid = 0;
    QString windowClass;              // WM_CLASS class part, e.g. "gnome-terminal-server"
    bool regular = true;              // an ordinary application with windows (not a background helper)
    quint32 window = 0;               // the window it was found through (the active one for the front program)
};

// The desktop around Quillory: which program is in front, which run, which are installed,
// their icons, and opening links and files. Handed to whoever needs it; tests hand a double.
class Workspace {
public:
    virtual ~Workspace() = default;

    // The program that owns the active window; nothing when it cannot be told.
    virtual std::optional<RunningApp> frontmostApplication() = 0;
    // Programs with windows on the desktop, one entry per running instance, in stacking order.
    virtual QList<RunningApp> runningApplications() = 0;
    // Whether a desktop file exists for the id.
    virtual bool isInstalled(const QString& bundleID) = 0;
    // The desktop file's name for the id, when it is installed.
    virtual std::optional<QString> displayName(const QString& bundleID) = 0;
    // The desktop file's icon; a null icon when there is none.
    virtual QIcon icon(const QString& bundleID) = 0;
    // Opens a link or a file with the desktop's handler; an empty string on success, else why not.
    virtual QString open(const QUrl& url) = 0;
    // The same, waiting (without blocking) for the desktop to say whether anything took it: an
    // open that nothing handles is a failure here, where open() may not see it.
    virtual QCoro::Task<QString> openAndConfirm(QUrl url) { co_return open(url); }
    // Opens a link or file with a particular installed program (its desktop file's Exec line,
    // never through a shell); an empty string on success, else why not.
    virtual QString open(const QUrl& url, const QString& bundleID) = 0;
    // Starts an installed program; an empty string on success, else why not.
    virtual QString launch(const QString& bundleID) = 0;
    // Shows a file selected in the file manager (its folder, where none can select it); an
    // empty string on success, else why not. The file manager is asked without waiting on it.
    virtual QCoro::Task<QString> reveal(QString path) = 0;
    // The same running program: the same process, or the same window class where the
    // process is unknown.
    static bool sameProcess(const RunningApp& a, const RunningApp& b);

    // Asks the window manager to make the program's window active (its known window, else its
    // topmost one); false when it cannot be asked. The request may still be refused: look at the
    // frontmost program after, or wait for the activation notice.
    virtual bool activate(const RunningApp& app) = 0;
    // Whether the program's process is gone; false when that cannot be told.
    virtual bool isTerminated(const RunningApp& app) = 0;
    // Told the program in front each time the active window changes; the number removes it.
    using ActivationObserver = std::function<void(const RunningApp&)>;
    virtual int addActivationObserver(ActivationObserver observer) = 0;
    virtual void removeActivationObserver(int id) = 0;

    // Whether the program is this one (its process, or its desktop id).
    static bool isOwn(const RunningApp& app);
    // Whether two descriptions name the same window (the same process when no window is known).
    static bool sameWindow(const RunningApp& a, const RunningApp& b);
    // Whether a program is registered to open files of this one's type.
    virtual QCoro::Task<bool> hasDefaultHandler(QString path) {
        (void)path;
        co_return true;
    }

    // Quillory's own identifier, also its desktop-file id and D-Bus name.
    static constexpr const char* kOwnBundleID = ProductInfo::kProgramID;
};
