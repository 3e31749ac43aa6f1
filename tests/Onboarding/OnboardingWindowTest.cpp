// The tour's window over its model: the controller's one-window rule, and a PNG of every
// page in <build>/tour-screenshots/ for review by eye, with what each page must show.
#include "Actions/ActionSequenceStore.h"
#include "Actions/CustomActionStore.h"
#include "Onboarding/OnboardingWindow.h"
#include "Onboarding/OnboardingWindowController.h"
#include "Platform/DisplaySession.h"
#include "Platform/UserDefaults.h"

#include "support/EventLoopUtil.h"
#include "support/FakeTourLocalModel.h"
#include "support/ManualClock.h"
#include "support/ScreenshotPath.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using State = MLXModelStore::State;


QString screenshotPath(const QString& name) {
    QDir dir(QCoreApplication::applicationDirPath());
    dir.cdUp();
    dir.mkpath(QStringLiteral("tour-screenshots"));
    return dir.filePath(QStringLiteral("tour-screenshots/") + name + QStringLiteral(".png"));
}

// Every text the window shows on the current page (labels and buttons that are visible).
QString visibleText(QWidget& window) {
    QStringList texts;
    for (QLabel* label : window.findChildren<QLabel*>())
        if (label->isVisibleTo(&window) && !label->text().isEmpty()) texts.append(label->text());
    for (QAbstractButton* button : window.findChildren<QAbstractButton*>())
        if (button->isVisibleTo(&window) && !button->text().isEmpty()) texts.append(button->text());
    return texts.join(QLatin1Char('\n'));
}

QPushButton* buttonTitled(QWidget& window, const QString& text) {
    for (QPushButton* button : window.findChildren<QPushButton*>())
        if (button->isVisibleTo(&window) && button->text() == text) return button;
    return nullptr;
}

class OnboardingWindowTest : public ::testing::Test {
protected:

    OnboardingModel::Services services() {
        OnboardingModel::Services s;
        s.defaults = &defaults;
        s.actions = &store;
        s.localModel = &model;
        s.clock = &clock;
        s.accessibilityTrusted = [] { return true; };
        return s;
    }
    void shoot(QWidget& window, const QString& name) {
        testing_support::drainEvents();
        const QImage image = window.grab().toImage();
        EXPECT_EQ(image.size() / image.devicePixelRatio(), QSize(520, 480)) << name.toStdString();
        EXPECT_TRUE(image.save(screenshotPath(name))) << name.toStdString();
    }

    QTemporaryDir dir;
    UserDefaults defaults;
    ActionSequenceStore sequences{defaults, dir.filePath(QStringLiteral("action-sequences.json"))};
    CustomActionStore store{sequences, defaults, dir.filePath(QStringLiteral("custom-actions.json"))};
    ManualClock clock;
    FakeTourLocalModel model;
};

}  // namespace

TEST_F(OnboardingWindowTest, ShowBringsTheOpenTourForwardAndAfterClosingStartsAFreshOne) {
    OnboardingWindowController controller{services()};
    controller.show();
    OnboardingWindow* first = controller.window();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Welcome to Quillory"));
    EXPECT_EQ(first->size(), QSize(520, 480));
    for (int i = 0; i < 4; ++i) first->model().next();
    first->model().setActionName(QStringLiteral("kept"));

    controller.show();  // "Show Welcome Tour" while open
    EXPECT_EQ(controller.window(), first);
    EXPECT_EQ(first->model().page(), 4);
    EXPECT_EQ(first->model().actionName(), QStringLiteral("kept"));

    first->close();
    testing_support::drainEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(controller.window(), nullptr) << "closing ends the tour";
    controller.show();
    ASSERT_NE(controller.window(), nullptr);
    EXPECT_EQ(controller.window()->model().page(), 0);
    EXPECT_EQ(controller.window()->model().actionName(), QString());

    // "Get Started" on the last page closes the window like its close button.
    for (int i = 0; i < 6; ++i) controller.window()->model().next();
    QPushButton* getStarted = buttonTitled(*controller.window(), QStringLiteral("Get Started"));
    ASSERT_NE(getStarted, nullptr);
    EXPECT_TRUE(getStarted->isDefault()) << "Return presses it";
    getStarted->click();
    testing_support::drainEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(controller.window(), nullptr);
}

TEST_F(OnboardingWindowTest, EveryPageShowsItsTextsAndIsPhotographed) {
    int copies = 0;
    auto* view = new OnboardingModel(services(), nullptr, nullptr, [&](const QString&) { ++copies; });
    OnboardingWindow window(view);
    window.show();

    EXPECT_FALSE(buttonTitled(window, QStringLiteral("Back"))->isEnabled());
    EXPECT_TRUE(buttonTitled(window, QStringLiteral("Next"))->isDefault());
    EXPECT_TRUE(visibleText(window).contains(QStringLiteral("using Ollama on this computer. Nothing leaves your machine.")));
    shoot(window, QStringLiteral("0-welcome"));

    view->next();
    shoot(window, QStringLiteral("1-try-it"));
    buttonTitled(window, QStringLiteral("Copy Sample Text"))->click();
    EXPECT_EQ(copies, 1);
    EXPECT_NE(buttonTitled(window, QStringLiteral("Copied — watch your cursor!")), nullptr);
    shoot(window, QStringLiteral("1-try-it-copied"));

    view->next();
    EXPECT_TRUE(visibleText(window).contains(QStringLiteral("Press <b>Ctrl+Shift+V</b> to open your history")));
    shoot(window, QStringLiteral("2-history"));

    view->next();
    QPushButton* create = buttonTitled(window, QStringLiteral("Create Action"));
    ASSERT_NE(create, nullptr);
    EXPECT_FALSE(create->isEnabled());
    window.findChild<QLineEdit*>()->setText(QString());
    QTest::keyClicks(window.findChild<QLineEdit*>(), QStringLiteral("  Tone  "));
    QTest::keyClicks(window.findChild<QPlainTextEdit*>(), QStringLiteral("Be warm"));
    EXPECT_TRUE(create->isEnabled());
    shoot(window, QStringLiteral("3-custom-actions"));
    create->click();
    ASSERT_EQ(store.actions().size(), 1);
    EXPECT_EQ(store.actions()[0].name, QStringLiteral("Tone"));
    EXPECT_TRUE(visibleText(window).contains(QStringLiteral("Created “Tone”")));
    EXPECT_NE(buttonTitled(window, QStringLiteral("Create Another")), nullptr);
    EXPECT_TRUE(visibleText(window).contains(QStringLiteral("in <b>Settings → Actions</b>."))) << "the tab's own name";
    shoot(window, QStringLiteral("3-custom-actions-created"));

    view->next();
    EXPECT_TRUE(visibleText(window).contains(QStringLiteral("Press <b>Ctrl+Shift+7</b>")));
    // This desktop lets any program read the screen: the page names no permission for it.
    EXPECT_FALSE(visibleText(window).contains(QStringLiteral("Screen Recording")));
    EXPECT_FALSE(visibleText(window).contains(QStringLiteral("permission")));
    shoot(window, QStringLiteral("4-screenshots"));

    view->next();
    EXPECT_NE(buttonTitled(window, QStringLiteral("Download in the Background — 2.3 GB")), nullptr);
    const QString modelPage = visibleText(window);
    EXPECT_TRUE(modelPage.contains(QStringLiteral("Ollama handles most actions on its own: install it from "
                                                  "ollama.com/download/linux, then run <b>ollama pull "
                                                  "gemma3:4b</b> in a terminal.")))
        << modelPage.toStdString();
    EXPECT_TRUE(modelPage.contains(QStringLiteral("download or remove it anytime in Settings → Engine.")));
    EXPECT_FALSE(modelPage.contains(QStringLiteral("Settings → Local Model")));
    shoot(window, QStringLiteral("5-local-model-download"));
    model.set(State::downloading(37));
    EXPECT_TRUE(visibleText(window).contains(QStringLiteral("37%")));
    shoot(window, QStringLiteral("5-local-model-downloading"));
    model.set(State::failed(QStringLiteral("The hub answered 503.")));
    EXPECT_NE(buttonTitled(window, QStringLiteral("Try Again")), nullptr);
    EXPECT_TRUE(visibleText(window).contains(QStringLiteral("The hub answered 503.")));
    shoot(window, QStringLiteral("5-local-model-failed"));
    model.size = 2'300'000'000;
    model.reason = QStringLiteral("this processor lacks AVX2");
    model.set(State::ready());
    EXPECT_TRUE(visibleText(window).contains(QStringLiteral("Ready — 2.3 GB on this computer")));
    EXPECT_TRUE(visibleText(window).contains(QStringLiteral("this processor lacks AVX2")));
    shoot(window, QStringLiteral("5-local-model-ready"));

    view->next();
    const QString setup = visibleText(window);
    EXPECT_TRUE(setup.contains(QStringLiteral("<b>Ctrl+C</b> shows actions on every copy; <b>Alt+C</b>/<b>Super+C</b>")));
    EXPECT_TRUE(setup.contains(QStringLiteral("Runs the Alt/Super copy &amp; paste shortcuts.")) ||
                setup.contains(QStringLiteral("Runs the Alt/Super copy & paste shortcuts.")));
    EXPECT_TRUE(setup.contains(QStringLiteral("<b>Alt+V</b> opens history while Ctrl+V stays a normal paste; if you "
                                              "don’t pick anything, it pastes your newest clip after 2 seconds.")))
        << setup.toStdString();
    EXPECT_FALSE(setup.contains(QStringLiteral("Meta")));
    QPushButton* altV = buttonTitled(window, QStringLiteral("Alt+V"));
    ASSERT_NE(altV, nullptr);
    EXPECT_TRUE(altV->isChecked()) << "the tour's paste trigger shows as chosen";
    EXPECT_TRUE(buttonTitled(window, QStringLiteral("Ctrl+C"))->isChecked());
    buttonTitled(window, QStringLiteral("Off"))->click();
    EXPECT_EQ(defaults.string(QStringLiteral("actionsCopyShortcut")), QStringLiteral("off"));
    EXPECT_TRUE(setup.contains(QStringLiteral("Enabled"))) << "Accessibility is granted";
    // Screenshots need no permission here: the keyboard is the one row, and it is granted.
    EXPECT_FALSE(setup.contains(QStringLiteral("Screen Recording")));
    EXPECT_FALSE(setup.contains(QStringLiteral("next launch")));
    EXPECT_EQ(buttonTitled(window, QStringLiteral("Grant…")), nullptr);
    EXPECT_TRUE(buttonTitled(window, QStringLiteral("Get Started"))->isDefault());
    shoot(window, QStringLiteral("6-setup"));
    // The trigger page with its key labels, beside the other key screenshots.
    EXPECT_TRUE(window.grab().save(testing_support::screenshotPath(QStringLiteral("keys"), QStringLiteral("tour-trigger-page"))));
}

TEST_F(OnboardingWindowTest, OnThisDesktopTheLastPageAsksForNoScreenPermission) {
    OnboardingModel::Services here = services();
    OnboardingWindow window(new OnboardingModel(here, nullptr, nullptr, nullptr, OnboardingModel::kPageCount - 1));
    window.show();
    const QString text = visibleText(window);
    EXPECT_FALSE(text.contains(QStringLiteral("Screen Recording"))) << text.toStdString();
    EXPECT_EQ(text.count(QStringLiteral("✓ Enabled")), 1) << text.toStdString();
    EXPECT_EQ(buttonTitled(window, QStringLiteral("Grant…")), nullptr);
    shoot(window, QStringLiteral("6-setup-granted"));
}

TEST_F(OnboardingWindowTest, TheWelcomeNamesTheOllamaMachineWhenItIsAnotherOne) {
    const struct {
        const char* host;
        const char* ending;
    } cases[] = {
        {"http://localhost:11434", "using Ollama on this computer. Nothing leaves your machine."},
        {"http://127.0.0.1:8080", "using Ollama on this computer. Nothing leaves your machine."},
        {"http://gpu-box.lan:11434", "using Ollama on gpu-box.lan. The text you transform is sent to that machine."},
    };
    for (const auto& c : cases) {
        defaults.set(QStringLiteral("ollamaHost"), QString::fromUtf8(c.host));
        OnboardingWindow window(new OnboardingModel(services(), nullptr, nullptr, nullptr));
        window.show();
        const QString text = visibleText(window);
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.ending))) << c.host << ": " << text.toStdString();
        if (QByteArray(c.host).contains("gpu-box")) {
            EXPECT_FALSE(text.contains(QStringLiteral("Nothing leaves"))) << c.host;
            shoot(window, QStringLiteral("0-welcome-remote-ollama"));
        }
    }
}

namespace {

TEST_F(OnboardingWindowTest, ReturnGoesForwardFromAnyFocusButTheInstructions) {
    OnboardingWindowController controller{services()};
    controller.show();
    OnboardingWindow* window = controller.window();
    ASSERT_NE(window, nullptr);
    OnboardingModel& tour = window->model();

    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_EQ(tour.page(), 1);
    QPushButton* copy = buttonTitled(*window, QStringLiteral("Copy Sample Text"));
    ASSERT_NE(copy, nullptr);
    copy->setFocus();
    QTest::keyClick(copy, Qt::Key_Enter, Qt::KeypadModifier);  // a focused button passes it on
    EXPECT_EQ(tour.page(), 2);
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_EQ(tour.page(), 3);

    auto* name = window->findChild<QLineEdit*>();
    auto* instructions = window->findChild<QPlainTextEdit*>();
    QTest::keyClicks(instructions, QStringLiteral("Be warm"));
    QTest::keyClick(instructions, Qt::Key_Return);
    EXPECT_EQ(tour.page(), 3) << "a line break in the instructions";
    EXPECT_EQ(instructions->toPlainText(), QStringLiteral("Be warm\n"));
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_EQ(tour.page(), 4) << "the name field does not keep Return";
    QTest::keyClick(window, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(tour.page(), 4) << "only a plain Return";

    QTest::keyClick(window, Qt::Key_Return);
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_EQ(tour.page(), 6);
    QTest::keyClick(window, Qt::Key_Return);  // "Get Started"
    testing_support::drainEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(controller.window(), nullptr);
}

}  // namespace

// On a Wayland session the last page also says what the session keeps, above the buttons, with
// the fullest page's other rows (a permission still to grant and its message) in place.
TEST_F(OnboardingWindowTest, OnAWaylandSessionTheLastPageSaysWhatTheSessionKeeps) {
    DisplaySession session(true);
    OnboardingModel::Services wayland = services();
    wayland.accessibilityTrusted = [] { return false; };
    wayland.requestAccessibility = [] { return QStringLiteral("This X server lacks the RECORD extension."); };
    wayland.sessionNotice = [&] { return session.pendingNotice(); };
    wayland.onSessionNoticeShown = [&] { session.noticeShown(); };
    auto* model = new OnboardingModel(wayland, nullptr, nullptr, nullptr, OnboardingModel::kPageCount - 1);
    OnboardingWindow window(model);
    window.show();
    model->grantAccessibility();
    testing_support::drainEvents();
    const QString text = visibleText(window);
    EXPECT_TRUE(text.contains(QStringLiteral("This is a Wayland session, so Quillory runs on XWayland"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("This X server lacks the RECORD extension."))) << text.toStdString();
    // The notice and the message stand above the buttons, whole.
    const QPushButton* forward = buttonTitled(window, QStringLiteral("Get Started"));
    ASSERT_NE(forward, nullptr);
    const int buttonsTop = forward->mapTo(&window, QPoint(0, 0)).y();
    int checked = 0;
    for (QLabel* label : window.findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&window) || !(label->text().contains(QStringLiteral("Wayland session")) ||
                                              label->text().contains(QStringLiteral("RECORD extension"))))
            continue;
        ++checked;
        EXPECT_LE(label->mapTo(&window, QPoint(0, label->height())).y(), buttonsTop) << label->text().toStdString();
        EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
    }
    EXPECT_EQ(checked, 2);
    shoot(window, QStringLiteral("6-setup-wayland"));
}
