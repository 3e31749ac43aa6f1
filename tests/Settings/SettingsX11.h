#pragma once

// Helpers of the settings window's end-to-end tests: the real program driven with the mouse and
// keys, read back by looking at the screen.
#include "App/QuilloryProcess.h"

#include "Platform/TextRecognizer.h"
#include "Platform/TesseractTextRecognizer.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace settings_x11 {

using e2e::QuilloryProcess;
using e2e::tool;
using testing_support::spinUntil;

// The settings window's id when it is on screen, else empty.
inline QString settingsWindow() {
    return QString::fromUtf8(tool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                            QStringLiteral("--name"), QStringLiteral("^Quillory Settings$")}))
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
        .value(0)
        .trimmed();
}

inline QRect geometry(const QString& window) {
    const QString shell = QString::fromUtf8(
        tool(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window}));
    const auto value = [&](const char* key) {
        const auto m = QRegularExpression(QStringLiteral("%1=(-?\\d+)").arg(QLatin1String(key))).match(shell);
        return m.hasMatch() ? m.captured(1).toInt() : 0;
    };
    return {value("X"), value("Y"), value("WIDTH"), value("HEIGHT")};
}

// A part of the screen as the recogniser reads it best: larger grey letters. `inked` turns every
// pixel short of white black, so pale text (placeholders, disabled buttons) reads too.
inline QImage screenForReading(const QRect& area, bool inked = false) {
    const QImage shot =
        QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
    QImage grey = shot.convertToFormat(QImage::Format_Grayscale8);
    if (inked)
        for (int y = 0; y < grey.height(); ++y) {
            uchar* line = grey.scanLine(y);
            for (int x = 0; x < grey.width(); ++x) line[x] = line[x] < 225 ? 0 : 255;
        }
    return grey.scaled(grey.size() * 3, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// What a user reads in a part of the screen.
inline QString readScreen(const QRect& area, bool inked = false) {
    return TesseractTextRecognizer().recognizeLines(screenForReading(area, inked)).join(QLatin1Char('\n'));
}

// The title over the form of the settings window.
inline QString paneTitle(const QString& window) {
    const QRect g = geometry(window);
    // A margin above covers a window manager that counts its title bar in the geometry.
    return readScreen(QRect(g.x() + 198, g.y() - 30, g.width() - 198, 120));
}

inline bool settingsTitleReads(const QString& window, const QString& title) {
    QString seen;
    const bool ok = spinUntil([&] {
        seen = paneTitle(window);
        return seen.contains(title);
    }, 8000);
    if (!ok) ADD_FAILURE() << "the pane title reads: " << seen.toStdString();
    return ok;
}

// Where a word shows on the screen inside an area: the centre of its box, or a null point.
inline QPoint findWord(const QRect& area, const QString& word, bool inked = false) {
    const auto document = TesseractTextRecognizer().recognizeDocument(screenForReading(area, inked));
    if (!document) return {};
    for (const RecognizedText& paragraph : document->paragraphs) {
        if (!paragraph.words) continue;
        for (const RecognizedWord& w : *paragraph.words)
            if (w.transcript.contains(word))
                return {area.x() + int(w.box.midX() * area.width()), area.y() + int((1 - w.box.midY()) * area.height())};
    }
    for (const RecognizedTable& table : document->tables)
        for (const auto& row : table.rows)
            for (const RecognizedCell& cell : row)
                if (cell.content.words)
                    for (const RecognizedWord& w : *cell.content.words)
                        if (w.transcript.contains(word))
                            return {area.x() + int(w.box.midX() * area.width()),
                                    area.y() + int((1 - w.box.midY()) * area.height())};
    return {};
}

// Where a colour first shows inside an area (the middle of its run on that row), or a null point.
inline QPoint findColour(const QRect& area, const QColor& colour) {
    const QImage shot =
        QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) + std::abs(c.blue() - colour.blue()) < 24)
                return {area.x() + x + 4, area.y() + y + 6};
        }
    return {};
}

// The same once the colour has been drawn: a window found on screen may not have painted yet.
inline QPoint waitForColour(const QRect& area, const QColor& colour, int limitMs = 10000) {
    QPoint at;
    spinUntil([&] { return !(at = findColour(area, colour)).isNull(); }, limitMs);
    return at;
}

class SettingsWindowX11 : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        tool(QStringLiteral("xdotool"), {"mousemove", "400", "400"});
    }

    // The tray icon of the program: its one small window.
    QRect trayIcon(QuilloryProcess& app) {
        QRect icon;
        spinUntil([&] {
            for (const auto& w : app.visibleWindows(1))
                if (w.geometry.width() <= 64 && w.geometry.x() > 0) icon = w.geometry;
            return icon.isValid();
        }, 10000);
        return icon;
    }

    // Opens the tray menu with a click and gives the menu's window.
    QRect openMenu(QuilloryProcess& app) {
        const QRect icon = trayIcon(app);
        if (!icon.isValid()) return {};
        tool(QStringLiteral("xdotool"), {"mousemove", QString::number(icon.center().x()), QString::number(icon.center().y())});
        QRect menu;
        // Drawn, it takes the keys: the menu grabs the keyboard before it first paints.
        const auto opened = [&](int limitMs) {
            return spinUntil([&] {
                for (const auto& w : app.visibleWindows(100))
                    if (w.geometry.height() > 250 && w.geometry.width() < 500) menu = w.geometry;
                return menu.isValid() && e2e::drawn(menu);
            }, limitMs);
        };
        tool(QStringLiteral("xdotool"), {"click", "1"});
        opened(10000);
        return menu;
    }

    // The settings item is the fourth from the bottom (above the update check, the tour and Quit).
    void chooseSettingsItem() {
        for (int i = 0; i < 4; ++i) tool(QStringLiteral("xdotool"), {"key", "Up"});
        tool(QStringLiteral("xdotool"), {"key", "Return"});
    }

    static void clickAt(const QPoint& at) {
        tool(QStringLiteral("xdotool"), {"mousemove", QString::number(at.x()), QString::number(at.y())});
        tool(QStringLiteral("xdotool"), {"click", "1"});
    }
    // Waits for a word in an area and clicks it.
    static bool clickWord(const QRect& area, const QString& word, int limitMs = 10000) {
        QPoint at;
        if (!spinUntil([&] { return !(at = findWord(area, word)).isNull(); }, limitMs)) {
            ADD_FAILURE() << "no “" << word.toStdString() << "” on the screen; it reads:\n" << readScreen(area).toStdString();
            return false;
        }
        clickAt(at);
        return true;
    }

    // Opens the settings window on the Actions tab; its geometry.
    QRect openActions(QuilloryProcess& app) {
        if (!openMenu(app).isValid()) return {};
        chooseSettingsItem();
        QString window;
        if (!spinUntil([&] { return !(window = settingsWindow()).isEmpty(); }, 10000)) return {};
        const QRect g = geometry(window);
        const QPoint actions = waitForColour(QRect(g.x(), g.y() - 30, 198, 200), QColor(0xFF, 0x2D, 0x55));
        if (actions.isNull()) return {};
        clickAt(actions);
        if (!settingsTitleReads(window, QStringLiteral("Actions"))) return {};
        return g;
    }

    // Closes the settings window from the tray, copies `text` with xclip and waits for the popup;
    // its geometry, invalid when none came.
    // A menu or list the program opened over the settings window, once drawn (and so taking keys).
    static QRect waitForMenuOver(const QuilloryProcess& app, const QString& settings) {
        QRect menu;
        spinUntil([&] {
            for (const auto& w : app.visibleWindows(40))
                if (w.id != settings && w.geometry.width() < 700) menu = w.geometry;
            return menu.isValid() && e2e::drawn(menu);
        }, 8000);
        return menu;
    }
    static bool waitForMenuGone(const QuilloryProcess& app, const QString& settings) {
        return spinUntil([&] {
            for (const auto& w : app.visibleWindows(40))
                if (w.id != settings && w.geometry.width() < 700) return false;
            return true;
        }, 8000);
    }

    QRect popupAfterClosingSettings(QuilloryProcess& app, const QString& text) {
        if (!openMenu(app).isValid()) return {};
        chooseSettingsItem();
        if (!spinUntil([] { return settingsWindow().isEmpty(); }, 8000)) return {};
        tool(QStringLiteral("xdotool"), {"mousemove", "500", "300"});
        if (!app.waitUntilWatching()) return {};  // copies count once the watcher has started
        tool(QStringLiteral("xclip"), {"-selection", "clipboard"}, text.toUtf8());
        QRect popup;
        spinUntil([&] {
            for (const auto& w : app.visibleWindows(100))
                if (w.geometry.height() > 60 && w.geometry.height() < 700) popup = w.geometry;
            return popup.isValid();
        }, 10000);
        return popup;
    }

    QTemporaryDir root;
};


}  // namespace settings_x11
