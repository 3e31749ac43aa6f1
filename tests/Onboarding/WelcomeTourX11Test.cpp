// End to end on the test display: the real program on a fresh profile shows the welcome tour,
// and the tour's own buttons do what they promise — the sample copy opens the popup where "Fix"
// runs through a fake Ollama server of the test's own, and an action made on page 3 is saved
// and offered in the next copy's popup. xdotool and xclip are the user's hands and eyes.
#include "App/ActionRoadFixture.h"

#include "Actions/ActionSequenceStore.h"
#include "Actions/CustomActionStore.h"
#include "Onboarding/OnboardingModel.h"
#include "Onboarding/OnboardingWindow.h"
#include "Platform/UserDefaults.h"
#include "Settings/SettingsWindowController.h"
#include "support/FakeOllamaServer.h"
#include "support/ManualClock.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

using e2e::QuilloryProcess;
using e2e::tool;
using testing_support::spinUntil;

namespace {

const QString kCorrected = QStringLiteral("The quick brown fox jumped over the lazy dog.");
const QString kToned = QStringLiteral("Warm words.");

class WelcomeTourX11 : public e2e::ActionRoad {
protected:
    void SetUp() override {
        ActionRoad::SetUp();
        server.models = {QStringLiteral("m")};
        server.capabilities.insert(QStringLiteral("m"), {QStringLiteral("completion")});
    }

    // A fresh profile: the tour has never been shown. The popup takes its keys.
    QVariantMap settings() const {
        return {{QStringLiteral("ollamaHost"), server.baseAddress()},
                {QStringLiteral("ollamaModel"), QStringLiteral("m")},
                {QStringLiteral("preferredEngine"), QStringLiteral("ollama")},
                {QStringLiteral("pickTextTriggerEnabled"), true}};
    }
    void answer(const QString& text) {
        server.chat.lines = {{FakeOllamaServer::contentLine(text), 10}, {FakeOllamaServer::doneLine(), 0}};
    }

    // Where a control of a tour page sits inside the tour window: a twin of the window is built
    // here over the same code, fonts and display, laid out but never shown.
    QPoint tourPoint(int page, const std::function<QWidget*(OnboardingWindow&)>& find) {
        QTemporaryDir scratch;
        UserDefaults defaults(scratch.filePath(QStringLiteral("defaults.json")));
        ActionSequenceStore sequences(defaults, scratch.filePath(QStringLiteral("action-sequences.json")));
        CustomActionStore actions(sequences, defaults, scratch.filePath(QStringLiteral("custom-actions.json")));
        ManualClock clock;
        OnboardingModel::Services services;
        services.defaults = &defaults;
        services.actions = &actions;
        services.clock = &clock;
        OnboardingWindow twin(new OnboardingModel(services, nullptr, nullptr, nullptr, page));
        twin.setAttribute(Qt::WA_DontShowOnScreen);
        twin.show();
        testing_support::drainEvents();
        QWidget* w = find(twin);
        return w ? w->mapTo(&twin, w->rect().center()) : QPoint(-1, -1);
    }
    static QPushButton* titled(OnboardingWindow& window, const QString& text) {
        for (QPushButton* b : window.findChildren<QPushButton*>())
            if (b->isVisibleTo(&window) && b->text() == text) return b;
        return nullptr;
    }
    static void clickIn(const QString& window, const QPoint& at) {
        tool(QStringLiteral("xdotool"), {"mousemove", "--window", window, QString::number(at.x()), QString::number(at.y())});
        tool(QStringLiteral("xdotool"), {"click", "1"});
    }
    // The program's visible windows other than the tour: the popup.
    static std::optional<QuilloryProcess::Window> popupBesides(const QuilloryProcess& app, const QString& tour,
                                                               int limitMs = 10000) {
        std::optional<QuilloryProcess::Window> popup;
        spinUntil([&] {
            for (const auto& w : app.visibleWindows())
                if (w.id != tour) popup = w;
            return popup.has_value();
        }, limitMs);
        return popup;
    }
    static bool popupGone(const QuilloryProcess& app, const QString& tour) {
        return spinUntil([&] {
            for (const auto& w : app.visibleWindows())
                if (w.id != tour) return false;
            return true;
        }, 15000);
    }
    QString chatBodies() const {
        QString all;
        for (const auto& r : server.requests())
            if (r.path == "/api/chat") all += QString::fromUtf8(r.body) + QLatin1Char('\n');
        return all;
    }

    FakeOllamaServer server;
};

TEST_F(WelcomeTourX11, TheSampleCopyRunsFixAndAnActionMadeOnPage3ReachesTheNextPopup) {
    QuilloryProcess app(root.path(), settings());
    ASSERT_NO_FATAL_FAILURE(startAndSettle(app));

    // The tour maps by itself after the start, and has the focus.
    QString tour;
    ASSERT_TRUE(spinUntil([&] {
        for (const auto& w : app.visibleWindows(400))
            if (w.geometry.size() == QSize(OnboardingWindow::kWidth, OnboardingWindow::kHeight)) tour = w.id;
        return !tour.isEmpty();
    }, 10000)) << "no tour window\nlog:\n" << app.log().toStdString();
    ASSERT_TRUE(spinUntil([&] { return QString::number(activeWindow()) == tour; }, 5000)) << "the tour has no focus";
    // A fresh profile has nothing of the former product's to take over, and the log says nothing of it.
    EXPECT_FALSE(app.log().contains(QStringLiteral("Migrated settings"))) << app.log().toStdString();

    // Return: page 1. A click on "Copy Sample Text" copies the sample and opens the popup at the pointer.
    tool(QStringLiteral("xdotool"), {"key", "Return"});
    const QPoint copyButton =
        tourPoint(1, [](OnboardingWindow& w) { return titled(w, QStringLiteral("Copy Sample Text")); });
    ASSERT_GE(copyButton.x(), 0);
    answer(kCorrected);
    clickIn(tour, copyButton);
    const auto popup = popupBesides(app, tour);
    ASSERT_TRUE(popup) << "no popup after the sample copy\nlog:\n" << app.log().toStdString();
    EXPECT_EQ(clipboardText(), QStringLiteral("teh quick brwon fox jumpd over the lazey dog"));
    EXPECT_EQ(QString::number(activeWindow()), tour) << "the popup took the focus";

    // "Fix" is the popup's second row: its correction lands on the clipboard.
    const QList<QPoint> rows = e2e::popupRowPoints(popup->geometry);
    ASSERT_GE(rows.size(), 3) << "no icon column in the popup";
    testing_support::drainEvents();
    const QPoint fix = popup->geometry.topLeft() + rows[1];
    tool(QStringLiteral("xdotool"), {"mousemove", QString::number(fix.x()), QString::number(fix.y())});
    tool(QStringLiteral("xdotool"), {"click", "1"});
    ASSERT_TRUE(spinUntil([] { return clipboardText() == kCorrected; }, 15000))
        << "clipboard holds: " << clipboardText().toStdString() << "\nlog:\n" << app.log().toStdString();
    EXPECT_TRUE(chatBodies().contains(QStringLiteral("teh quick brwon fox"))) << chatBodies().toStdString();
    ASSERT_TRUE(popupGone(app, tour)) << "the popup stays after its result";

    // Two more Returns: page 3. Name and instructions typed, "Create Action" clicked.
    tool(QStringLiteral("xdotool"), {"windowactivate", "--sync", tour});
    tool(QStringLiteral("xdotool"), {"key", "Return"});
    tool(QStringLiteral("xdotool"), {"key", "Return"});
    const QPoint name = tourPoint(3, [](OnboardingWindow& w) { return w.findChild<QLineEdit*>(); });
    const QPoint instructions = tourPoint(3, [](OnboardingWindow& w) { return w.findChild<QPlainTextEdit*>(); });
    const QPoint create = tourPoint(3, [](OnboardingWindow& w) { return titled(w, QStringLiteral("Create Action")); });
    ASSERT_GE(create.x(), 0);
    clickIn(tour, name);
    tool(QStringLiteral("xdotool"), {"type", "--delay", "20", "Tone"});
    clickIn(tour, instructions);
    tool(QStringLiteral("xdotool"), {"type", "--delay", "20", "Be warm"});
    clickIn(tour, create);

    const QString stored = root.path() + QStringLiteral("/data/Quillory/custom-actions.json");
    ASSERT_TRUE(spinUntil([&] { return AtomicFile::read(stored).contains("Be warm"); }, 5000))
        << "custom-actions.json holds: " << AtomicFile::read(stored).toStdString();
    {
        UserDefaults defaults;
        ActionSequenceStore sequences(defaults, root.path() + QStringLiteral("/data/Quillory/action-sequences.json"));
        CustomActionStore saved(sequences, defaults, stored);
        ASSERT_EQ(saved.actions().size(), 1);
        EXPECT_EQ(saved.actions()[0].name, QStringLiteral("Tone"));
        EXPECT_EQ(saved.actions()[0].prompt, QStringLiteral("Be warm"));
    }

    // The next copy, in the editor: the popup offers "Tone" right after the built-in rows, and
    // running it sends its instructions to the engine.
    editor.activateWindow();
    ASSERT_TRUE(spinUntil([&] { return activeWindow() == editor.winId(); }, 5000));
    answer(kToned);
    copyWithXclip("see you at noon");
    ASSERT_TRUE(popupBesides(app, tour)) << "no popup for the next copy";
    pickRowAfterBuiltIns();
    ASSERT_TRUE(spinUntil([] { return clipboardText() == kToned; }, 15000))
        << "clipboard holds: " << clipboardText().toStdString() << "\nchats:\n" << chatBodies().toStdString();
    EXPECT_TRUE(chatBodies().contains(QStringLiteral("Be warm"))) << chatBodies().toStdString();
    EXPECT_TRUE(chatBodies().contains(QStringLiteral("see you at noon")));
    ASSERT_TRUE(app.terminate());
}

}  // namespace
