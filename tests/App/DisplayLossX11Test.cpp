// The display server goes away under the running program (a logout, a crashed server): it
// saves what it recorded and ends with status 1, whatever it was doing. The program runs on an
// Xvfb of the test's own, so the test display itself stays.
#include "App/QuilloryProcess.h"

#include "Clipboard/ClipItem.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>

using e2e::QuilloryProcess;
using testing_support::spinUntil;

namespace {

// An X server of the test's own; it picks a free display number and says which.
class PrivateDisplay {
public:
    PrivateDisplay() {
        m_server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                                 QStringLiteral("0"), QStringLiteral("1280x800x24"),
                                                 QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        QByteArray said;
        spinUntil([&] {
            said += m_server.readAllStandardOutput();
            return said.contains('\n') || m_server.state() == QProcess::NotRunning;
        }, 15000);
        if (said.contains('\n')) m_name = QStringLiteral(":") + QString::fromLatin1(said.trimmed());
    }
    ~PrivateDisplay() {
        if (m_server.state() != QProcess::NotRunning) kill();
    }
    const QString& name() const { return m_name; }
    void kill() {
        m_server.kill();
        m_server.waitForFinished(5000);
    }
    // Runs a desktop tool on this display and waits for it.
    QByteArray tool(const QString& program, const QStringList& arguments, const QByteArray& input = {}) const {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_name);
        process.setProcessEnvironment(env);
        process.start(program, arguments);
        if (!process.waitForStarted(5000)) return {};
        if (!input.isNull()) process.write(input);
        process.closeWriteChannel();
        spinUntil([&] { return process.state() == QProcess::NotRunning; }, 10000);
        return process.readAllStandardOutput();
    }

private:
    QProcess m_server;
    QString m_name;
};

struct Case {
    const char* name;
    QVariantMap settings;
    bool pickerShown;
};

class DisplayLossX11 : public ::testing::TestWithParam<Case> {};

TEST_P(DisplayLossX11, TheProgramSavesEveryRecordedCopyAndEndsWithStatusOne) {
    const Case& c = GetParam();
    PrivateDisplay display;
    ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("DISPLAY"), display.name());
    QVariantMap settings = c.settings;
    settings.insert(QStringLiteral("didShowOnboarding"), true);
    QuilloryProcess app(root.path(), settings, extra);
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.waitForLog(QStringLiteral("Quillory started")));
    ASSERT_TRUE(app.waitUntilWatching());
    if (c.pickerShown) ASSERT_TRUE(app.waitForLog(QStringLiteral("Paste interception active")));

    const int before = app.log().count(QStringLiteral("Copy event:"));
    constexpr int kBurst = 40;
    for (int i = 0; i < kBurst; ++i)
        display.tool(QStringLiteral("xclip"), {"-selection", "clipboard"}, QStringLiteral("burst copy %1").arg(i).toUtf8());
    // The last copies are still being recorded, and their save is still pending.
    ASSERT_TRUE(app.waitForLog(QStringLiteral("Copy event:"), before + kBurst / 2)) << app.log().toStdString();
    if (c.pickerShown) {
        display.tool(QStringLiteral("xdotool"), {"key", "--clearmodifiers", "ctrl+shift+v"});
        // The picker: the program's window of the panel's size.
        ASSERT_TRUE(spinUntil([&] {
            const QString ids = QString::fromUtf8(display.tool(
                QStringLiteral("xdotool"), {"search", "--onlyvisible", "--pid", QString::number(app.pid())}));
            for (const QString& id : ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
                const QString geometry = QString::fromUtf8(display.tool(QStringLiteral("xdotool"), {"getwindowgeometry", "--shell", id}));
                const auto value = [&](const char* key) {
                    const auto m = QRegularExpression(QStringLiteral("%1=(\\d+)").arg(QLatin1String(key))).match(geometry);
                    return m.hasMatch() ? m.captured(1).toInt() : 0;
                };
                if (value("WIDTH") >= 580 && value("HEIGHT") >= 420) return true;
            }
            return false;
        }, 10000)) << "the picker did not show";
    }

    QElapsedTimer ending;
    ending.start();
    display.kill();
    ASSERT_TRUE(app.waitForExit(10000)) << "still running after the display went away";
    const qint64 endedMs = ending.elapsed();
    std::cout << c.name << ": ended " << endedMs << " ms after the display went away" << std::endl;
    EXPECT_TRUE(app.exitedNormally()) << "ended by a signal";
    EXPECT_EQ(app.exitCode(), 1);
    EXPECT_EQ(app.log().count(QStringLiteral("The display connection was lost: history saved, quitting")), 1)
        << app.log().toStdString();

    const int recorded = app.log().count(QStringLiteral("Copy event:")) - before;
    const QStringList texts = app.historyTexts();
    const qsizetype kept = std::count_if(texts.begin(), texts.end(), [](const QString& t) { return t.startsWith(QLatin1String("burst copy ")); });
    std::cout << c.name << ": " << recorded << " copies recorded, " << kept << " in the history" << std::endl;
    EXPECT_GE(recorded, kBurst / 2);
    EXPECT_EQ(kept, recorded) << "the log recorded " << recorded << " copies of the burst, the history holds " << kept;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayLossX11,
    ::testing::Values(Case{"copy trigger off", {{QStringLiteral("actionsCopyShortcut"), QStringLiteral("off")}}, false},
                      Case{"key tap active, picker shown", {{QStringLiteral("pickTextTriggerEnabled"), true}}, true}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.index == 0 ? std::string("TriggerOff") : std::string("TapAndPicker"); });

}  // namespace
