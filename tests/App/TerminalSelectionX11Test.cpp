// End to end on the test display: a triple-click in a terminal (xterm, a program of its own)
// copies a word on the second press and the line on the third; the third press, made while the
// word's popup stands, must not count as a click outside the line's popup.
#include "App/QuilloryProcess.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using e2e::QuilloryProcess;
using e2e::tool;
using testing_support::spinUntil;

namespace {

// An xterm that puts its selection on the clipboard, as desktop terminals do, showing one line.
struct SelectingTerminal {
    QProcess process;
    QString window;
    bool start() {
        process.start(QStringLiteral("xterm"),
                      {QStringLiteral("-class"), QStringLiteral("QuilloryTripleTerm"), QStringLiteral("-geometry"),
                       QStringLiteral("40x4+80+80"), QStringLiteral("-xrm"),
                       QStringLiteral("QuilloryTripleTerm*selectToClipboard: true"), QStringLiteral("-xrm"),
                       // The third click waits for the word's popup, which a loaded machine can
                       // take seconds to show; past xterm's 250 ms the clicks would be single ones.
                       QStringLiteral("QuilloryTripleTerm*multiClickTime: 30000"), QStringLiteral("-e"),
                       QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("echo alpha beta gamma; exec sleep 300")});
        if (!process.waitForStarted(5000)) return false;
        window = QString::fromUtf8(tool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--sync"),
                                                                  QStringLiteral("--onlyvisible"), QStringLiteral("--class"),
                                                                  QStringLiteral("QuilloryTripleTerm")}))
                     .section(QLatin1Char('\n'), 0, 0)
                     .trimmed();
        return !window.isEmpty();
    }
    // Puts the pointer on a spot of the terminal's own window.
    void point(int x, int y) const {
        tool(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
        tool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(x),
                                         QString::number(y)});
    }
    ~SelectingTerminal() {
        process.kill();
        process.waitForFinished(3000);
    }
};

int copies(const QuilloryProcess& app) { return app.log().count(QStringLiteral("Copy event:")); }
int outsideClicks(const QuilloryProcess& app) { return app.log().count(QStringLiteral("Popup dismissed by a click outside it")); }

TEST(TerminalSelectionX11, ATripleClickInATerminalShowsThePopupOfTheLine) {
    QTemporaryDir root;
    SelectingTerminal term;
    ASSERT_TRUE(term.start()) << "xterm did not come up";
    QuilloryProcess app(root.path(), {{QStringLiteral("didShowOnboarding"), true}, {QStringLiteral("popupStaySeconds"), 30.0}});
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.waitUntilWatching());

    // On "beta", the second word of the first line (xterm's cells are 6 by 13 pixels behind a
    // border of 2 at its default font).
    term.point(2 + 7 * 6 + 3, 2 + 6);
    const int before = copies(app);
    // Two clicks select the word, and its popup stands before the third click selects the line.
    tool(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
                                     QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("1")});
    ASSERT_TRUE(app.waitForLog(QStringLiteral("Copy event: 4 chars"))) << app.log().toStdString();
    ASSERT_TRUE(spinUntil([&] { return !app.visibleWindows().empty(); }, 20000)) << "no popup for the word";
    tool(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("1")});
    // The whole line with its line feed.
    ASSERT_TRUE(app.waitForLog(QStringLiteral("Copy event: 17 chars"))) << app.log().toStdString();
    EXPECT_EQ(copies(app), before + 2);
    ASSERT_TRUE(spinUntil([&] { return !app.visibleWindows().empty(); }, 10000)) << "no popup for the line";

    // A later click elsewhere is handled after the third press (clicks come in the order made):
    // it is that click, and not the third press, that closes the line's popup.
    const int dismissedBefore = outsideClicks(app);
    EXPECT_FALSE(app.visibleWindows().empty()) << "the line's popup was closed by the click that made the copy";
    tool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("1200"), QStringLiteral("900")});
    tool(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_TRUE(app.waitForLog(QStringLiteral("Popup dismissed by a click outside it"), dismissedBefore + 1))
        << "the line's popup was no longer there to close: " << app.log().toStdString();
    EXPECT_TRUE(spinUntil([&] { return app.visibleWindows().empty(); }, 5000));
    ASSERT_TRUE(app.terminate());
}

}  // namespace
