#pragma once

#include "Base/AtomicFile.h"
#include "Platform/UserDefaults.h"
#include "support/EventLoopUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRect>
#include <QThread>
#include <QRegularExpression>
#include <QScreen>
#include <QStringList>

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

// A row of the popup on screen, found by looking as a user does: the rows' icons stand in a
// column at the popup's left edge, from the top (Translate, Fix, Organize, …). Each point,
// relative to the popup, lies on a row's title.
inline QList<QPoint> popupRowPoints(const QRect& popup) {
    testing_support::spinUntil([] { return false; }, 400);  // the popup's fade-in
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

// The built program, run as a user would, with its own folders and settings.
class QuilloryProcess {
public:
    // `extra` adds to or overrides the environment (HOME, for one).
    QuilloryProcess(const QString& root, const QVariantMap& settings, const QProcessEnvironment& extra = {})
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
        m_process.start(program(), {});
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
    QString historyFile() const { return m_root + QStringLiteral("/data/Quillory/history.json"); }
    bool terminate() {
        ::kill(pid_t(m_process.processId()), SIGTERM);
        testing_support::spinUntil([&] { return m_process.state() == QProcess::NotRunning; }, 10000);
        return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }
    qint64 pid() const { return m_process.processId(); }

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
