// End to end on the test display: a user makes the sequence "Work" of Fix then Plain Text in the
// real program's settings window, and the next copy's popup offers it.
#include "Settings/SettingsX11.h"

#include <QFile>

#include <nlohmann/json.hpp>

namespace {

using namespace settings_x11;

class ActionSequencesX11 : public SettingsWindowX11 {
protected:
    // Wheels the Actions form to its end; the pointer rests on the form's margin, where no
    // picker can take the wheel.
    static void scrollToEnd(const QRect& pane) {
        tool(QStringLiteral("xdotool"), {"mousemove", QString::number(pane.x() + 8), QString::number(pane.center().y())});
        tool(QStringLiteral("xdotool"), {"click", "--repeat", "30", "--delay", "15", "5"});
        // Nothing tells when the program has scrolled: the form holding still does.
        EXPECT_TRUE(e2e::waitUntilStill(pane)) << "the form keeps moving";
    }
    // The part of the form from the sequences' help text down, where the editors and the
    // new-sequence row are.
    static QRect sequencesArea(const QRect& pane) {
        QPoint top;
        spinUntil([&] { return !(top = findWord(pane, QStringLiteral("Sequences"), true)).isNull(); }, 8000);
        const int y = top.isNull() ? pane.y() : top.y();
        return QRect(pane.x(), y, pane.width(), pane.bottom() - y);
    }
    // The first "Add" below the help text, clicked: the last "Add Step" once there is a sequence.
    static bool clickAdd(const QRect& pane, QPoint* at = nullptr) {
        scrollToEnd(pane);
        const QRect area = sequencesArea(pane);
        QPoint found;
        if (!spinUntil([&] { return !(found = findWord(area, QStringLiteral("Add"), true)).isNull(); }, 10000)) {
            ADD_FAILURE() << "no “Add”; the sequences read:\n" << readScreen(area, true).toStdString();
            return false;
        }
        if (at) *at = found;
        return true;
    }
    // Opens the "Add Step" menu and picks the entry that many places down.
    static bool addStep(const QuilloryProcess& app, const QRect& pane, int place) {
        QPoint add;
        if (!clickAdd(pane, &add)) return false;
        const QString settings = settingsWindow();
        clickAt(add);
        if (!waitForMenuOver(app, settings).isValid()) {
            ADD_FAILURE() << "no Add Step menu";
            return false;
        }
        for (int i = 0; i < place; ++i) tool(QStringLiteral("xdotool"), {"key", "Down"});
        tool(QStringLiteral("xdotool"), {"key", "Return"});
        return waitForMenuGone(app, settings);
    }

    QString storedSequences() const {
        QFile file(root.path() + QStringLiteral("/data/Quillory/action-sequences.json"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};

TEST_F(ActionSequencesX11, ASequenceMadeInSettingsShowsInTheNextPopup) {
    QuilloryProcess app(root.path(), {{QStringLiteral("didShowOnboarding"), true}});
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.waitForLog(QStringLiteral("Quillory started")));
    const QRect window = openActions(app);
    ASSERT_TRUE(window.isValid()) << "no Actions tab";
    const QRect pane(window.x() + 198, window.y(), window.width() - 198, window.height());

    // The new-sequence field sits just before "Add Sequence".
    QPoint add;
    ASSERT_TRUE(clickAdd(pane, &add));
    clickAt(add - QPoint(120, 0));
    tool(QStringLiteral("xdotool"), {"type", "--delay", "20", "Work"});
    tool(QStringLiteral("xdotool"), {"key", "Return"});
    ASSERT_TRUE(spinUntil([&] { return storedSequences().contains(QStringLiteral("\"Work\"")); }, 8000))
        << "no “Work” stored:\n" << storedSequences().toStdString();

    // Fix is the first step choice, Plain Text the third.
    ASSERT_TRUE(addStep(app, pane, 1));
    ASSERT_TRUE(spinUntil([&] { return storedSequences().contains(QStringLiteral("\"fix\"")); }, 8000))
        << storedSequences().toStdString();
    ASSERT_TRUE(addStep(app, pane, 3));
    ASSERT_TRUE(spinUntil([&] {
        const auto doc = nlohmann::json::parse(storedSequences().toStdString(), nullptr, false);
        return doc.is_array() && doc.size() == 1 && doc[0].value("stepIDs", nlohmann::json()) == nlohmann::json{"fix", "plain-text"};
    }, 8000)) << storedSequences().toStdString();
    // The rules' verdict under it: the flow line, which only a runnable sequence shows.
    scrollToEnd(pane);
    const QString verdict = readScreen(sequencesArea(pane), true);
    EXPECT_TRUE(verdict.contains(QStringLiteral("Copy")) && verdict.contains(QStringLiteral("Plain Text"))) << verdict.toStdString();

    // Settings closed, the next copy offers the sequence by its name.
    const QRect popup = popupAfterClosingSettings(app, QStringLiteral("teh quick brown fox"));
    ASSERT_TRUE(popup.isValid()) << "no popup";
    QString seen;
    EXPECT_TRUE(spinUntil([&] { return (seen = readScreen(popup)).contains(QStringLiteral("Work")); }, 8000))
        << "the popup reads:\n" << seen.toStdString();
    ASSERT_TRUE(app.terminate());
}

}  // namespace
