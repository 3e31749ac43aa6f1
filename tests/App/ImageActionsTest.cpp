#include "App/CoordinatorFixture.h"
#include "Clipboard/ClipboardWriter.h"
#include "Clipboard/PasteboardInspector.h"
#include "Images/ScreenCapturer.h"
#include "Providers/ProviderError.h"
#include "support/FakeRegionSelector.h"

#include <QBuffer>
#include <QDir>
#include <QFuture>
#include <QImage>
#include <QPromise>
#include <QThreadPool>

#include <qcoro/qcorofuture.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

QByteArray pngOf(QColor color, QSize size = {40, 30}) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// Recognition that answers when the test says so.
struct ScriptedRecognition {
    std::shared_ptr<QPromise<QString>> pending;
    QList<QByteArray> asked;
    std::optional<QString> failure;  // thrown as the engine's error when set

    AppCoordinator::TextExtraction function() {
        return [this](QByteArray png) { return read(std::move(png)); };
    }
    QCoro::Task<QString> read(QByteArray png) {
        asked.append(png);
        pending = std::make_shared<QPromise<QString>>();
        pending->start();
        QFuture<QString> future = pending->future();
        const QString text = co_await future;
        if (failure) throw ProviderError(*failure);
        co_return text;
    }
    void answer(const QString& text) {
        auto promise = std::move(pending);
        promise->addResult(text);
        promise->finish();
    }
};

// The coordinator with a clipboard holding an image and the image popup showing it.
struct ImageFixture : CoordinatorFixture {
    ScriptedRecognition recognition;
    FakeRegionSelector selector;
    std::optional<QString> chosenFolder;
    int folderDialogs = 0;
    QTemporaryDir home;

    AppCoordinator& startWithImageTools() {
        AppCoordinator::Environment env = environment();
        env.extractText = recognition.function();
        env.regionSelector = &selector;
        env.chooseFolder = [this] {
            ++folderDialogs;
            return chosenFolder;
        };
        coordinator = std::make_unique<AppCoordinator>(std::move(env));
        coordinator->start();
        testing_support::drainEvents();
        return *coordinator;
    }
    // Another program copies an image and the popup shows it.
    ImageCopyEvent showImage(QColor color = QColor(255, 128, 0)) {
        pasteboard.copy({{PasteboardType::png, pngOf(color)}});
        coordinator->watcher().setLastChangeCount(pasteboard.changeCount());
        const ImageCopyEvent event = *PasteboardInspector::currentImageEvent(pasteboard, workspace, clock);
        popup().showImage(event);
        return event;
    }
    QString clipboardText() { return QString::fromUtf8(pasteboard.contents.value(PasteboardType::string)); }
    const PopupPhase& phase() { return popup().model().phase(); }
    QString failure() {
        const auto* failed = phase().as<PopupPhase::Failed>();
        return failed ? failed->message : QString();
    }
    bool waitUntilDone() {
        return testing_support::spinUntil([&] { return !phase().is(PopupPhase::running); }, 10000);
    }
};

}  // namespace

TEST(ImageActions, ReportsGoToTheClipboardWhileItHoldsTheImage) {
    ImageFixture f;
    f.startWithImageTools();

    f.showImage();
    Q_EMIT f.popup().model().colorAnalysisRequested();
    const auto* running = f.phase().as<PopupPhase::Running>();
    ASSERT_TRUE(running);
    EXPECT_EQ(running->actionTitle, QStringLiteral("Analyze Colors"));
    EXPECT_EQ(running->engine, QStringLiteral("Quillory"));
    ASSERT_TRUE(f.waitUntilDone());
    const auto* done = f.phase().as<PopupPhase::Done>();
    ASSERT_TRUE(done) << f.failure().toStdString();
    const QString colorReport = QStringLiteral("#FF8000  rgb(255, 128, 0)    \u2014 100%");
    EXPECT_EQ(done->resultText, colorReport);
    EXPECT_EQ(done->resultColors, (QList<ColorAnalyzer::DominantColor>{{255, 128, 0, 1.0}}));
    EXPECT_EQ(done->chainSource, ImageSource::colors);
    EXPECT_FALSE(done->pasted);
    EXPECT_EQ(f.clipboardText(), colorReport);
    EXPECT_TRUE(f.popup().isCornerAnchored());
    EXPECT_TRUE(f.defaults->string(QStringLiteral("lastRun"))->endsWith(
        QStringLiteral("Analyze Colors via Quillory (0 KB image → 1 colors)")));

    f.showImage(Qt::red);
    Q_EMIT f.popup().model().imageStatsRequested();
    ASSERT_TRUE(f.waitUntilDone());
    EXPECT_TRUE(f.clipboardText().startsWith(QStringLiteral("Size        40 \u00D7 30\nBrightness  55% \u2014 medium")))
        << f.clipboardText().toStdString();
    EXPECT_EQ(f.phase().as<PopupPhase::Done>()->resultColors, std::nullopt);

    // The recognised text is trimmed; its engine is named.
    f.showImage();
    Q_EMIT f.popup().model().extractTextRequested();
    EXPECT_EQ(f.phase().as<PopupPhase::Running>()->engine, QStringLiteral("Tesseract"));
    ASSERT_TRUE(testing_support::spinUntil([&] { return bool(f.recognition.pending); }, 5000));
    f.recognition.answer(QStringLiteral("  Total: 42\n"));
    ASSERT_TRUE(f.waitUntilDone());
    EXPECT_EQ(f.clipboardText(), QStringLiteral("Total: 42"));
    EXPECT_EQ(f.phase().as<PopupPhase::Done>()->engine, QStringLiteral("Tesseract"));
    EXPECT_TRUE(f.defaults->string(QStringLiteral("lastRun"))->endsWith(
        QStringLiteral("Extract Text via Tesseract (0 KB image → 9 chars)")));
}

TEST(ImageActions, FailuresLeaveTheClipboardAlone) {
    struct Case {
        const char* name;
        std::function<void(ImageFixture&)> act;  // starts the action
        QString message;
        QColor image = QColor(255, 128, 0);
    };
    const Case cases[] = {
        {"no text", [](ImageFixture& f) {
             Q_EMIT f.popup().model().extractTextRequested();
             testing_support::spinUntil([&] { return bool(f.recognition.pending); }, 5000);
             f.recognition.answer(QStringLiteral(" \n\t"));
         }, QStringLiteral("No text found in the image")},
        {"engine error", [](ImageFixture& f) {
             f.recognition.failure = QStringLiteral("could not read the image");
             Q_EMIT f.popup().model().extractTextRequested();
             testing_support::spinUntil([&] { return bool(f.recognition.pending); }, 5000);
             f.recognition.answer(QString());
         }, QStringLiteral("Extract Text: could not read the image")},
        {"copy during extraction", [](ImageFixture& f) {
             Q_EMIT f.popup().model().extractTextRequested();
             testing_support::spinUntil([&] { return bool(f.recognition.pending); }, 5000);
             f.pasteboard.copyText(QStringLiteral("copied meanwhile"));
             f.recognition.answer(QStringLiteral("words"));
         }, QStringLiteral("Clipboard changed during extraction — result discarded")},
        {"copy during analysis", [](ImageFixture& f) {
             Q_EMIT f.popup().model().imageStatsRequested();
             f.pasteboard.copyText(QStringLiteral("copied meanwhile"));
         }, QStringLiteral("Clipboard changed during analysis — result discarded")},
        {"transparent colours", [](ImageFixture& f) { Q_EMIT f.popup().model().colorAnalysisRequested(); },
         QStringLiteral("Couldn’t read colors from the image"), Qt::transparent},
        {"transparent stats", [](ImageFixture& f) { Q_EMIT f.popup().model().imageStatsRequested(); },
         QStringLiteral("Couldn’t read the image"), Qt::transparent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageFixture f;
        f.startWithImageTools();
        f.showImage(c.image);
        const QByteArray before = f.pasteboard.contents.value(PasteboardType::png);
        const QByteArray beforeText = f.pasteboard.contents.value(PasteboardType::string);
        c.act(f);
        ASSERT_TRUE(f.waitUntilDone());
        EXPECT_EQ(f.failure(), c.message);
        if (QString(c.name).startsWith("copy")) {
            EXPECT_EQ(f.clipboardText(), QStringLiteral("copied meanwhile"));
        } else {
            // Still the image, and only the image.
            EXPECT_EQ(f.pasteboard.contents.value(PasteboardType::png), before);
            EXPECT_EQ(f.pasteboard.contents.value(PasteboardType::string), beforeText);
        }
    }
    // Without an image on the popup nothing starts.
    ImageFixture f;
    f.startWithImageTools();
    Q_EMIT f.popup().model().extractTextRequested();
    Q_EMIT f.popup().model().colorAnalysisRequested();
    EXPECT_FALSE(f.phase().is(PopupPhase::running));
    EXPECT_TRUE(f.recognition.asked.isEmpty());
}

TEST(ImageActions, ALaterImageActionReplacesTheRunningOne) {
    ImageFixture f;
    f.startWithImageTools();
    f.showImage();
    Q_EMIT f.popup().model().colorAnalysisRequested();
    Q_EMIT f.popup().model().extractTextRequested();
    ASSERT_TRUE(testing_support::spinUntil([&] { return bool(f.recognition.pending); }, 5000));
    testing_support::drainEvents();  // the colour analysis comes back meanwhile, and is dropped
    QThreadPool::globalInstance()->waitForDone();
    testing_support::drainEvents();
    EXPECT_TRUE(f.phase().is(PopupPhase::running));
    EXPECT_TRUE(f.clipboardText().isEmpty());
    f.recognition.answer(QStringLiteral("only this"));
    ASSERT_TRUE(f.waitUntilDone());
    EXPECT_EQ(f.clipboardText(), QStringLiteral("only this"));
    // One write in all: the text.
    int textWrites = 0;
    for (const auto& write : f.pasteboard.writes)
        for (const auto& item : write) textWrites += item.type == PasteboardType::string;
    EXPECT_EQ(textWrites, 1);
}

TEST(ImageActions, ChainsRunTheirActionOnTheImageTextWithoutPasting) {
    ImageFixture f;
    f.ollama = FakeProvider::make(QStringLiteral("ollama"), {QStringLiteral("TOTAL: 42")});
    f.startWithImageTools();
    TextAction shout;
    shout.id = QStringLiteral("shout-image");
    shout.title = QStringLiteral("Shout the Image");
    shout.promptTemplate = QStringLiteral("Make it loud: {{text}}");
    shout.imageSource = ImageSource::ocr;
    f.showImage();
    Q_EMIT f.popup().model().imageChainRequested(shout);
    EXPECT_EQ(f.phase().as<PopupPhase::Running>()->actionTitle, QStringLiteral("Shout the Image"));
    ASSERT_TRUE(testing_support::spinUntil([&] { return bool(f.recognition.pending); }, 5000));
    f.recognition.answer(QStringLiteral("Total: 42"));
    ASSERT_TRUE(testing_support::spinUntil([&] { return f.phase().is(PopupPhase::done); }, 10000))
        << f.failure().toStdString();
    EXPECT_EQ(f.clipboardText(), QStringLiteral("TOTAL: 42"));
    EXPECT_FALSE(f.phase().as<PopupPhase::Done>()->pasted);
    EXPECT_TRUE(f.synthesizer.posted.isEmpty());
    EXPECT_EQ(f.ollama->counters().transformCalls, 1);
    EXPECT_TRUE(f.ollama->counters().lastRequest.prompt.contains(QStringLiteral("Total: 42")));

    // A stage that reads nothing runs nothing.
    f.showImage(Qt::transparent);
    shout.imageSource = ImageSource::colors;
    Q_EMIT f.popup().model().imageChainRequested(shout);
    ASSERT_TRUE(f.waitUntilDone());
    EXPECT_EQ(f.failure(), QStringLiteral("Couldn’t read the image"));
    EXPECT_EQ(f.ollama->counters().transformCalls, 1);
}

TEST(ImageActions, SavingByPhraseDialogAndQuickSave) {
    ImageFixture f;
    f.startWithImageTools();
    const QString shots = QDir(f.home.path()).filePath(QStringLiteral("Screen Shots"));
    ASSERT_TRUE(QDir().mkpath(shots));

    f.showImage();
    Q_EMIT f.popup().model().imageSaveRequested();
    Q_EMIT f.popup().model().saveToFolderRequested(shots);
    ASSERT_TRUE(testing_support::spinUntil([&] { return f.phase().is(PopupPhase::saved); }, 10000))
        << f.phase().kind();
    const auto* saved = f.phase().as<PopupPhase::Saved>();
    EXPECT_EQ(saved->folderName, QStringLiteral("Screen Shots"));
    EXPECT_TRUE(QFileInfo(saved->path).fileName().startsWith(QStringLiteral("Clipboard Image ")));
    EXPECT_EQ(QFile(saved->path).size(), f.pasteboard.contents.value(PasteboardType::png).size());
    EXPECT_EQ(f.defaults->string(ImageRoad::kImageSaveFolderKey), shots);
    Q_EMIT f.popup().model().revealSavedRequested(saved->path);
    EXPECT_EQ(f.workspace.revealed, QStringList{saved->path});

    // The next image offers that folder, and a quick save goes there.
    f.showImage(Qt::blue);
    ASSERT_TRUE(f.popup().model().lastSaveFolder);
    EXPECT_EQ(f.popup().model().lastSaveFolder->path, shots);
    Q_EMIT f.popup().model().quickSaveRequested(shots);
    ASSERT_TRUE(testing_support::spinUntil([&] { return f.phase().is(PopupPhase::saved); }, 10000));
    EXPECT_EQ(QDir(shots).entryList(QDir::Files).size(), 2);

    // The dialog: cancelled does nothing; a folder saves there.
    f.showImage();
    Q_EMIT f.popup().model().browseFolderRequested();
    EXPECT_EQ(f.folderDialogs, 1);
    EXPECT_TRUE(f.phase().is(PopupPhase::imageActions));
    f.chosenFolder = f.home.path();
    Q_EMIT f.popup().model().browseFolderRequested();
    ASSERT_TRUE(testing_support::spinUntil([&] { return f.phase().is(PopupPhase::saved); }, 10000));
    EXPECT_EQ(QDir(f.home.path()).entryList(QDir::Files).size(), 1);

    // Once the folder is gone no quick save is offered.
    ASSERT_TRUE(QDir(shots).removeRecursively());
    f.defaults->set(ImageRoad::kImageSaveFolderKey, shots);
    f.showImage();
    EXPECT_FALSE(f.popup().model().lastSaveFolder);

    // Errors keep the folder field open with the reason.
    Q_EMIT f.popup().model().imageSaveRequested();
    Q_EMIT f.popup().model().saveToFolderRequested(QStringLiteral("nosuchfolder"));
    ASSERT_TRUE(testing_support::spinUntil(
        [&] { return f.phase().as<PopupPhase::FolderInput>() && f.phase().as<PopupPhase::FolderInput>()->error; },
        10000));
    EXPECT_EQ(f.phase().as<PopupPhase::FolderInput>()->error,
              QStringLiteral("No folder found matching \u201Cnosuchfolder\u201D"));
    // A folder gone by the time of the save.
    Q_EMIT f.popup().model().quickSaveRequested(QDir(f.home.path()).filePath(QStringLiteral("gone")));
    ASSERT_TRUE(testing_support::spinUntil(
        [&] {
            const auto* input = f.phase().as<PopupPhase::FolderInput>();
            return input && input->error && input->error->startsWith(QStringLiteral("Could not save: "));
        },
        10000));
    EXPECT_EQ(f.phase().as<PopupPhase::FolderInput>()->error, QStringLiteral("Could not save: No such file or directory"));
}

namespace {

enum class Shows { imagePopup, nothing };

struct CaptureCase {
    const char* name;
    QString mode = QStringLiteral("opt-c");
    bool history = true;
    bool dictating = false;
    bool enabled = true;
    bool escape = false;   // the user cancels: the clipboard keeps what it had
    Shows shows = Shows::imagePopup;
};

}  // namespace

TEST(ImageActions, CaptureDecisionTable) {
    const CaptureCase cases[] = {
        {.name = "opt-c"},
        {.name = "ctrl-c", .mode = "ctrl-c"},
        {.name = "cmd-c leaves it to the copy road", .mode = "cmd-c", .shows = Shows::nothing},
        {.name = "off with history", .mode = "off"},
        {.name = "off without history", .mode = "off", .history = false},
        {.name = "dictating", .dictating = true, .shows = Shows::nothing},
        {.name = "switched off", .enabled = false, .shows = Shows::nothing},
        {.name = "escape over an older image", .escape = true, .shows = Shows::nothing},
    };
    for (const CaptureCase& c : cases) {
        SCOPED_TRACE(c.name);
        ImageFixture f;
        f.defaults->set(QStringLiteral("actionsCopyShortcut"), c.mode);
        f.store->setEnabled(c.history);
        AppCoordinator& coordinator = f.startWithImageTools();
        if (!c.enabled) coordinator.statusMenuRoad().setEnabled(false);
        if (c.dictating) coordinator.dictation().setStatusForTesting(DictationController::Status::listening);
        f.pasteboard.copy({{PasteboardType::png, pngOf(Qt::green)}});  // an older image
        const qint64 before = f.pasteboard.changeCount();

        coordinator.imageRoad().captureRegion();
        ASSERT_TRUE(f.selector.isOpen());
        if (c.escape) f.selector.escape();
        else f.selector.drag(QImage(QSize(32, 24), QImage::Format_RGB32));
        testing_support::drainEvents();
        if (c.escape) {
            EXPECT_EQ(f.pasteboard.changeCount(), before);
        } else {
            // The capture is an ordinary copy: an image, without our own-write marker.
            ASSERT_EQ(f.pasteboard.writes.size(), 1);
            ASSERT_EQ(f.pasteboard.writes.first().size(), 1);
            EXPECT_EQ(f.pasteboard.writes.first().first().type, PasteboardType::png);
            EXPECT_EQ(QImage::fromData(f.pasteboard.writes.first().first().data).size(), QSize(32, 24));
        }
        switch (c.shows) {
        case Shows::imagePopup:
            ASSERT_TRUE(f.popupShows());
            ASSERT_TRUE(f.phase().is(PopupPhase::imageActions));
            ASSERT_TRUE(f.popup().currentImageEvent());
            EXPECT_EQ(f.popup().currentImageEvent()->changeCount, f.pasteboard.changeCount());
            break;
        case Shows::nothing: EXPECT_FALSE(f.phase().is(PopupPhase::imageActions) && f.popupShows()); break;
        }
    }
}

TEST(ImageActions, CapturesAskedMeanwhileJoinTheOpenToolAndFailuresAreSaid) {
    ImageFixture f;
    f.defaults->set(QStringLiteral("actionsCopyShortcut"), QStringLiteral("opt-c"));
    AppCoordinator& coordinator = f.startWithImageTools();
    int completions = 0;
    ScreenCapturer& capturer = coordinator.screenCapturer();
    capturer.run([&](ScreenCapturer::Result, const QString&) { ++completions; });
    capturer.run([&](ScreenCapturer::Result, const QString&) { ++completions; });
    EXPECT_EQ(f.selector.opened, 1);
    f.selector.drag(QImage(QSize(5, 5), QImage::Format_RGB32));
    EXPECT_EQ(completions, 2);
    EXPECT_EQ(f.pasteboard.writes.size(), 1);

    coordinator.imageRoad().captureRegion();
    f.selector.failToGrab();
    EXPECT_EQ(f.failure(), QStringLiteral("Region capture failed — the screen couldn\u2019t be read"));
    EXPECT_EQ(f.pasteboard.writes.size(), 1);
}
