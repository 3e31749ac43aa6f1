// The tray menu's speech-model rows on the test display, with the tray host: the coordinator
// over the real PocketSphinx engine, its models folder in a temporary folder.
#include "App/AppCoordinator.h"
#include "App/QuilloryProcess.h"
#include "CoordinatorFixture.h"
#include "Dictation/DictationModelStore.h"
#include "Platform/Logger.h"
#include "Platform/PocketSphinxSpeechEngine.h"
#include "support/ScreenshotPath.h"

#include <QAction>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

using testing_support::drainEvents;
using testing_support::spinUntil;

namespace {

QString screenshotPath(const QString& name) { return testing_support::screenshotPath(QStringLiteral("dictation"), name); }

QStringList visibleTitles(const QMenu& menu) {
    QStringList out;
    for (QAction* a : menu.actions())
        if (!a->isSeparator() && a->isVisible()) out << a->text();
    return out;
}

QAction* actionTitled(const QMenu& menu, const QString& prefix) {
    for (QAction* a : menu.actions())
        if (a->isVisible() && a->text().startsWith(prefix)) return a;
    return nullptr;
}

// Copies a model folder's files (the acoustic folder too).
bool copyFolder(const QString& from, const QString& to) {
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = QDir(to).filePath(QDir(from).relativeFilePath(file));
        QDir().mkpath(QFileInfo(target).absolutePath());
        if (!QFile::copy(file, target)) return false;
    }
    return true;
}

// Counts the pointer events any window of the program receives.
struct PointerEvents : QObject {
    int seen = 0;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched->isWindowType() && (event->type() == QEvent::Enter || event->type() == QEvent::MouseMove)) ++seen;
        return QObject::eventFilter(watched, event);
    }
};

// The coordinator with the tray icon, German as the user's language and the real engine.
struct ModelMenuFixture : CoordinatorFixture {
    QString modelsFolder = dir.filePath(QStringLiteral("SpeechModels"));
    PocketSphinxSpeechEngine engine{PocketSphinxSpeechEngine::defaultSystemFolder(), modelsFolder, clock};
    std::unique_ptr<DictationWarmup> realWarmup = std::make_unique<DictationWarmup>(engine, systemUptime);
    std::unique_ptr<DictationModelStore> realStore;

    ModelMenuFixture() {
        realWarmup->currentLocale = [] { return QStringLiteral("de-DE"); };
    }
    ~ModelMenuFixture() {
        coordinator.reset();
        realStore.reset();
    }
    AppCoordinator& startWithTray() {
        realStore = std::make_unique<DictationModelStore>(*realWarmup, clock, PocketSphinxSpeechEngine::defaultModelsFolder());
        drainEvents();
        AppCoordinator::Environment env = environment();
        env.dictation.warmup = realWarmup.get();
        env.dictationModels = realStore.get();
        env.trayIcon = true;
        coordinator = std::make_unique<AppCoordinator>(std::move(env));
        coordinator->start();
        drainEvents();
        return *coordinator;
    }
    QMenu& menu() { return *coordinator->trayIcon()->contextMenu(); }
    // Opens the menu as the tray would, shows it on screen and keeps a picture of it.
    QStringList open(const QString& shot) {
        QMenu& m = menu();
        m.popup(QPoint(900, 60));
        // On the screen it shows its rows (a menu draws them all at once).
        EXPECT_TRUE(spinUntil([&] { return m.isVisible() && e2e::drawn(m.geometry()); }, 10000))
            << "the menu is not drawn: " << (m.isVisible() ? "shown" : "hidden") << " at " << m.x() << "," << m.y() << " "
            << m.width() << "x" << m.height();
        QGuiApplication::primaryScreen()->grabWindow(0, m.x(), m.y(), m.width(), m.height()).save(screenshotPath(shot));
        return visibleTitles(m);
    }
    // A user opens the menu from the tray icon, so the program has seen the pointer before the
    // menu shows. Qt 6.8's menu counts the pointer's first move from where the program last saw
    // it; a program that has seen none gets no row under a jump, only after several motions.
    void pointerOnTrayIcon() {
        QSystemTrayIcon* tray = coordinator->trayIcon();
        ASSERT_TRUE(spinUntil([&] { return tray->geometry().x() > 0; })) << "the tray host did not embed the icon";
        PointerEvents events;
        qApp->installEventFilter(&events);
        const QPoint at = tray->geometry().center();
        QProcess::execute(QStringLiteral("xdotool"), {"mousemove", QString::number(at.x()), QString::number(at.y())});
        EXPECT_TRUE(spinUntil([&] { return events.seen > 0; }, 5000)) << "the tray icon did not see the pointer";
        qApp->removeEventFilter(&events);
    }
    void close() {
        menu().hide();
        drainEvents();
    }
};

}  // namespace

TEST(DictationModelMenuX11, TheSystemModelShowsNoModelRows) {
    ModelMenuFixture f;
    f.realWarmup->currentLocale = [] { return QStringLiteral("en-US"); };
    AppCoordinator& c = f.startWithTray();
    ASSERT_TRUE(c.trayIcon());
    const QStringList titles = f.open(QStringLiteral("menu-model-installed"));
    EXPECT_TRUE(titles.contains(QStringLiteral("Start Dictation"))) << titles.join(" | ").toStdString();
    EXPECT_FALSE(titles.join(u'|').contains(QStringLiteral("Dictation Model")));
    EXPECT_FALSE(titles.join(u'|').contains(QStringLiteral("Dictation model")));
    f.close();
}

TEST(DictationModelMenuX11, AMissingModelIsOfferedWithWhereModelsComeFromAndTheRowOpensTheirFolder) {
    ModelMenuFixture f;
    // An incomplete German model: the folder is there, its files are not.
    QDir().mkpath(f.modelsFolder + QStringLiteral("/de-DE"));
    AppCoordinator& c = f.startWithTray();
    ASSERT_TRUE(c.trayIcon());
    f.pointerOnTrayIcon();
    QStringList titles = f.open(QStringLiteral("menu-model-missing"));
    ASSERT_TRUE(titles.contains(QStringLiteral("Dictation model not installed"))) << titles.join(" | ").toStdString();
    ASSERT_TRUE(titles.contains(QStringLiteral("Open SpeechModels Folder…")));
    EXPECT_FALSE(titles.join(u'|').contains(QStringLiteral("Download"))) << "nothing can be downloaded here";
    EXPECT_TRUE(actionTitled(f.menu(), "Start Dictation")->isEnabled());

    // Chosen with the pointer, as a user does: the row says what to do and opens the folder.
    QAction* row = actionTitled(f.menu(), "Open SpeechModels Folder…");
    EXPECT_TRUE(row->toolTip().contains(QStringLiteral("pocketsphinx-en-us"))) << row->toolTip().toStdString();
    EXPECT_TRUE(row->toolTip().contains(PocketSphinxSpeechEngine::defaultModelsFolder())) << row->toolTip().toStdString();
    const QPoint at = f.menu().mapToGlobal(f.menu().actionGeometry(row).center());
    QProcess::execute(QStringLiteral("xdotool"), {"mousemove", QString::number(at.x()), QString::number(at.y())});
    ASSERT_TRUE(spinUntil([&] { return f.menu().activeAction() == row; }, 5000)) << "the pointer is not on the row";
    QProcess::execute(QStringLiteral("xdotool"), {"click", "1"});
    ASSERT_TRUE(spinUntil([&] { return !f.workspace.opened.isEmpty(); }, 10000));
    EXPECT_EQ(f.workspace.opened.constFirst().first, QUrl::fromLocalFile(PocketSphinxSpeechEngine::defaultModelsFolder()));
    EXPECT_TRUE(QFileInfo(PocketSphinxSpeechEngine::defaultModelsFolder()).isDir()) << "made when missing";
    EXPECT_FALSE(f.realStore->state().is(DictationModelState::Kind::failed)) << "no download was tried";
    f.close();

    // The model completed meanwhile: the next opening finds it and hides both rows.
    ASSERT_TRUE(copyFolder(PocketSphinxSpeechEngine::defaultSystemFolder(), f.modelsFolder + QStringLiteral("/de-DE")));
    titles = f.open(QStringLiteral("menu-model-completed"));
    EXPECT_FALSE(titles.join(u'|').contains(QStringLiteral("Model"))) << titles.join(" | ").toStdString();
    EXPECT_EQ(f.realStore->state(), DictationModelState::of(DictationModelState::Kind::installed));
    f.close();
}
