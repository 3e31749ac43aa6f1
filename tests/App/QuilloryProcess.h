#pragma once

#include "Base/AtomicFile.h"
#include "Clipboard/ClipItem.h"
#include "Platform/UserDefaults.h"
#include "support/EventLoopUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRect>
#include <QThread>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QStringList>
#include <QWidget>
#include <QWindow>

#include <memory>
#include <vector>

#include <signal.h>

namespace e2e {

// Runs a desktop tool and gives its standard output (the event loop keeps running meanwhile,
// so servers of the test process keep answering).
inline QByteArray tool(const QString& program, const QStringList& arguments, const QByteArray& input = {}) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(5000)) return {};
    if (!input.isNull()) process.write(input);
    process.closeWriteChannel();
    testing_support::spinUntil([&] { return process.state() == QProcess::NotRunning; }, 10000);
    return process.readAllStandardOutput();
}

// The text the CLIPBOARD selection holds now, as xclip reads it.
inline QString clipboardText() {
    return QString::fromUtf8(tool(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"),
                                                            QStringLiteral("clipboard")}));
}

// The window manager has taken a window in: it sets _NET_FRAME_EXTENTS when it frames it.
inline bool framed(const QString& windowId) {
    return tool(QStringLiteral("xprop"), {QStringLiteral("-id"), windowId, QStringLiteral("_NET_FRAME_EXTENTS")}).contains('=');
}

// The colour the screen shows at a point.
inline QColor screenColour(QPoint at) {
    return QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), 1, 1).toImage().pixelColor(0, 0);
}

// A window of this process is in its place: on screen, framed by the window manager (which
// sets _NET_FRAME_EXTENTS once it has taken the window in) and where Qt believes it is.
inline bool waitForPlacement(const QWidget& window, int limitMs = 10000) {
    return testing_support::spinUntil([&] {
        if (!window.windowHandle() || !window.windowHandle()->isExposed()) return false;
        const QString id = QString::number(window.winId());
        if (!framed(id)) return false;
        const QString info = QString::fromUtf8(tool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id}));
        const auto value = [&](const char* key) {
            const auto m = QRegularExpression(QStringLiteral("%1:\\s+(-?\\d+)").arg(QLatin1String(key))).match(info);
            return m.hasMatch() ? m.captured(1).toInt() : -1;
        };
        return QPoint(value("Absolute upper-left X"), value("Absolute upper-left Y")) == window.mapToGlobal(QPoint(0, 0));
    }, limitMs);
}

// An area of the screen shows something drawn, not one flat colour: a program draws a window's
// whole picture at once, so from here it shows all of it.
inline bool drawn(const QRect& area) {
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
    QSet<QRgb> colours;
    for (int y = 0; y < shot.height() && colours.size() < 3; y += 2)
        for (int x = 0; x < shot.width() && colours.size() < 3; x += 2) colours.insert(shot.pixel(x, y));
    return colours.size() >= 3;
}

// An area of the screen that holds still: the same picture in every look for 150 ms. For a
// view another program scrolls, where nothing tells the test the scrolling is over.
inline bool waitUntilStill(const QRect& area, int limitMs = 10000) {
    QImage last;
    QElapsedTimer same;
    return testing_support::spinUntil([&] {
        const QImage shot =
            QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
        if (shot != last) {
            last = shot;
            same.start();
            return false;
        }
        return same.elapsed() >= 150;
    }, limitMs);
}

// A row of the popup on screen, found by looking as a user does: the rows' icons stand in a
// column at the popup's left edge, from the top (Translate, Fix, Organize, …). Each point,
// relative to the popup, lies on a row's title.
inline QList<QPoint> popupRowPointsNow(const QRect& popup) {
    const QImage shot =
        QGuiApplication::primaryScreen()->grabWindow(0, popup.x(), popup.y(), popup.width(), popup.height()).toImage();
    const QColor background = shot.pixelColor(shot.width() / 2, shot.height() - 3);
    QList<QPair<int, int>> bands;  // icon rows: first and last y
    for (int y = 0; y < shot.height(); ++y) {
        bool ink = false;
        for (int x = 12; x < 32 && !ink; ++x) ink = qAbs(shot.pixelColor(x, y).lightness() - background.lightness()) > 60;
        if (!ink) continue;
        if (!bands.isEmpty() && bands.last().second >= y - 1) bands.last().second = y;
        else bands.append({y, y});
    }
    QList<QPoint> rows;
    for (const auto& band : bands) rows.append(QPoint(60, (band.first + band.second) / 2));
    return rows;
}
// The same once the popup shows rows: its first frame shows all of them at once.
inline QList<QPoint> popupRowPoints(const QRect& popup) {
    QList<QPoint> rows;
    testing_support::spinUntil([&] { return !(rows = popupRowPointsNow(popup)).isEmpty(); }, 10000);
    return rows;
}

// The built program, run as a user would, with its own folders and settings.
class QuilloryProcess {
public:
    // `extra` adds to or overrides the environment (HOME, for one); `executable` is another
    // program file than the build's (an installed copy).
    QuilloryProcess(const QString& root, const QVariantMap& settings, const QProcessEnvironment& extra = {},
                    const QString& executable = {})
        : m_root(root) {
        QDir().mkpath(root + QStringLiteral("/runtime"));
        QFile::setPermissions(root + QStringLiteral("/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                       QFileDevice::ExeOwner);
        {
            UserDefaults defaults(root + QStringLiteral("/config/Quillory/defaults.json"));
            for (auto it = settings.begin(); it != settings.end(); ++it) defaults.set(it.key(), it.value());
        }
        QProcessEnvironment env = environment(root);
        for (const QString& key : extra.keys()) env.insert(key, extra.value(key));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(executable.isEmpty() ? program() : executable, {});
    }
    // The built program and the environment that gives it the folders under `root`.
    static QString program() { return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../Quillory")); }
    static QProcessEnvironment environment(const QString& root) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_STATE_HOME"), root + QStringLiteral("/state"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/runtime"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        return env;
    }
    ~QuilloryProcess() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    bool started() { return m_process.waitForStarted(5000); }
    QString log() const {
        return QString::fromUtf8(AtomicFile::read(m_root + QStringLiteral("/state/Quillory/quillory.log")));
    }
    bool waitForLog(const QString& needle, int count = 1, int limitMs = 15000) const {
        return testing_support::spinUntil([&] { return log().count(needle) >= count; }, limitMs);
    }
    // The clipboard watcher has read the clipboard it starts from: a copy made from here is a
    // new one. `count` counts the watcher's starts in this log (a restart adds one).
    bool waitUntilWatching(int count = 1) const {
        return waitForLog(QStringLiteral("Watching the clipboard from change"), count);
    }
    // A copy the program does see: after its log line, anything the program would have done
    // before it (a paste, a window) has had its moment.
    bool copySentinel(const QString& text = QStringLiteral("sentinel copy")) const {
        const int before = log().count(QStringLiteral("Copy event:"));
        tool(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard")}, text.toUtf8());
        return waitForLog(QStringLiteral("Copy event:"), before + 1);
    }
    QString historyFile() const { return m_root + QStringLiteral("/data/Quillory/history.json"); }
    // The texts of the saved history, in its order; none when it is missing or unreadable.
    QStringList historyTexts() const {
        QStringList texts;
        if (const auto items = ClipItem::decodeList(AtomicFile::read(historyFile())))
            for (const ClipItem& clip : *items)
                if (clip.content.isText()) texts << clip.content.asText()->plain;
        return texts;
    }
    bool terminate() {
        ::kill(pid_t(m_process.processId()), SIGTERM);
        testing_support::spinUntil([&] { return m_process.state() == QProcess::NotRunning; }, 10000);
        return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }
    qint64 pid() const { return m_process.processId(); }
    // Waits for the program to end by itself; true when it did within the limit.
    bool waitForExit(int limitMs) {
        return testing_support::spinUntil([&] { return m_process.state() == QProcess::NotRunning; }, limitMs);
    }
    // How it ended: true for an exit of its own (no signal), with its status.
    bool exitedNormally() const { return m_process.exitStatus() == QProcess::NormalExit; }
    int exitCode() const { return m_process.exitCode(); }

    // The program's visible windows of at least the given size (the popup, not the tray icon).
    struct Window {
        QString id;
        QRect geometry;
    };
    std::vector<Window> visibleWindows(int minWidth = 100) const {
        std::vector<Window> windows;
        const QString ids = QString::fromUtf8(
            tool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                             QStringLiteral("--pid"), QString::number(m_process.processId())}));
        for (const QString& id : ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QString geometry = QString::fromUtf8(
                tool(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id}));
            const auto value = [&](const char* key) {
                const auto m = QRegularExpression(QStringLiteral("%1=(-?\\d+)").arg(QLatin1String(key))).match(geometry);
                return m.hasMatch() ? m.captured(1).toInt() : 0;
            };
            const QRect rect(value("X"), value("Y"), value("WIDTH"), value("HEIGHT"));
            if (rect.width() >= minWidth) windows.push_back({id.trimmed(), rect});
        }
        return windows;
    }

private:
    QString m_root;
    QProcess m_process;
};

}  // namespace e2e
