#pragma once

#include "support/EventLoopUtil.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>
#include <vector>

// An xterm on the test display whose Ctrl+Shift+V pastes the clipboard (as desktop terminals
// do), running `cat > file` on a raw terminal, so what it is given to paste ends up in the file
// at once. Its window class is "QuilloryTestTerm" unless told otherwise ("XTerm" makes it one
// the program knows for a terminal).
struct TestTerminal {
    explicit TestTerminal(QString windowClass = QStringLiteral("QuilloryTestTerm")) : windowClass(std::move(windowClass)) {}

    QString windowClass;
    QTemporaryDir dir;
    QString file = dir.filePath(QStringLiteral("pasted.txt"));
    QProcess process;
    QString window;

    static QString xdotool(const QStringList& args) {
        QProcess p;
        p.start(QStringLiteral("xdotool"), args);
        p.waitForFinished(15000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
    bool start() {
        process.start(QStringLiteral("xterm"),
                      {QStringLiteral("-class"), windowClass, QStringLiteral("-xrm"),
                       windowClass + QStringLiteral("*VT100.translations: #override Ctrl Shift <Key>V: "
                                                    "insert-selection(CLIPBOARD)"),
                       QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"),
                       QStringLiteral("stty raw -echo; exec cat > \"$0\""), file});
        if (!process.waitForStarted(5000)) return false;
        window = xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                          QStringLiteral("--class"), windowClass})
                     .section(QLatin1Char('\n'), 0, 0);
        return !window.isEmpty() && focus();
    }
    bool focus() {
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
        return testing_support::spinUntil([&] { return xdotool({QStringLiteral("getactivewindow")}) == window; }, 5000);
    }
    // xclip holds the clipboard (until the next copy): the terminal then never waits on this
    // process, whose event loop stands still while xdotool presses keys.
    std::vector<std::unique_ptr<QProcess>> owners;
    bool copy(const QString& text) {
        auto xclip = std::make_unique<QProcess>();
        xclip->start(QStringLiteral("xclip"), {QStringLiteral("-quiet"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
        if (!xclip->waitForStarted(5000)) return false;
        xclip->write(text.toUtf8());
        xclip->closeWriteChannel();
        owners.push_back(std::move(xclip));
        return testing_support::spinUntil([&] { return QGuiApplication::clipboard()->text() == text; }, 5000);
    }
    QString written() const {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    ~TestTerminal() {
        for (auto& xclip : owners) {
            xclip->kill();
            xclip->waitForFinished(2000);
        }
        process.kill();
        process.waitForFinished(3000);
    }
};
