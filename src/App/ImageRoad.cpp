#include "App/ImageRoad.h"

#include "App/PickerAnswers.h"
#include "App/ProgramSwitch.h"

#include "Actions/ActionExecutor.h"
#include "Actions/CopyDecision.h"
#include "Actions/ImageSourceTable.h"
#include "Actions/RunRecord.h"
#include "Popup/PopupControllerExecutorPopup.h"
#include "App/Triggers.h"
#include "Clipboard/ClipboardHistoryStore.h"
#include "Clipboard/ClipboardWriter.h"
#include "Clipboard/PasteInterceptor.h"
#include "Clipboard/PasteboardInspector.h"
#include "Clipboard/PasteboardWatcher.h"
#include "Dictation/DictationController.h"
#include "Images/ColorAnalyzer.h"
#include "Images/FolderResolver.h"
#include "Images/ImageSample.h"
#include "Images/ImageSaver.h"
#include "Images/ImageStats.h"
#include "Images/ImageWorker.h"
#include "Images/ScreenCapturer.h"
#include "Images/TextExtractor.h"
#include "Platform/Logger.h"
#include "Platform/Pasteboard.h"
#include "Base/PoolTask.h"
#include "Base/TextUtil.h"
#include "Platform/UserDefaults.h"
#include "Platform/Workspace.h"
#include "Popup/PopupPanelController.h"
#include "Providers/ProviderError.h"

#include <QFileInfo>

#include <cmath>

namespace {

// A failed recognition counts as no text, so the clip is tried again at the next start; the
// reason goes to the log, where a missing language pack or a broken image shows.
QCoro::Task<std::optional<QString>> recognizeClip(ImageRoad::TextExtraction extract, QByteArray png) {
    try {
        auto recognising = extract(std::move(png));
        QString text = co_await recognising;
        co_return text;
    } catch (const std::exception& error) {
        static const Logger log(QStringLiteral("images"));
        log.error(QStringLiteral("Text recognition of an image clip failed: %1").arg(QString::fromUtf8(error.what())));
        co_return std::nullopt;
    }
}

// What a pool job hands back: a value or the failure's message.
template <typename T>
struct Outcome {
    std::optional<T> value;
    QString error;
};

// The image stage's text, or the message of what stopped it.
QCoro::Task<Outcome<QString>> readStage(ImageSource source, QByteArray png, ImageRoad::TextExtraction extract,
                                        ImageWorker& worker) {
    Outcome<QString> outcome;
    try {
        auto stage = ImageRoad::imageStageText(source, std::move(png), std::move(extract), worker);
        outcome.value = co_await stage;
    } catch (const ProviderError& e) {
        outcome.error = e.message();
    } catch (const std::exception& e) {
        outcome.error = QString::fromUtf8(e.what());
    }
    co_return outcome;
}

QString kilobytes(const QByteArray& png) { return QString::number(png.size() / 1024); }

}  // namespace

const QString ImageRoad::kImageSaveFolderKey = QStringLiteral("lastImageSaveFolder");

ImageRoad::ImageRoad(Collaborators c)
    : m_popup(c.popup),
      m_historyStore(c.history),
      m_executor(c.executor),
      m_interceptor(c.interceptor),
      m_watcher(c.watcher),
      m_capturer(c.capturer),
      m_dictation(c.dictation),
      m_pasteboard(c.pasteboard),
      m_workspace(c.workspace),
      m_defaults(c.defaults),
      m_clock(c.clock),
      m_imageWorker(c.imageWorker),
      m_extractText(std::move(c.extractText)),
      m_chooseFolder(std::move(c.chooseFolder)),
      m_programSwitch(c.programSwitch),
      m_cancelInFlightWork(std::move(c.cancelInFlightWork)) {}

void ImageRoad::installTextRecognition() {
    m_textRecognition = std::make_unique<HistoryOCRQueue>(
        m_historyStore, [extract = m_extractText](QByteArray png) { return recognizeClip(extract, std::move(png)); });
}

void ImageRoad::wireImageActions() {
    const PopupModel* m = &m_popup.model();
    connect(m, &PopupModel::extractTextRequested, this, &ImageRoad::extractTextFromClipboardImage);
    connect(m, &PopupModel::colorAnalysisRequested, this, &ImageRoad::analyzeClipboardImageColors);
    connect(m, &PopupModel::imageStatsRequested, this, &ImageRoad::analyzeClipboardImageStats);
    connect(m, &PopupModel::imageChainRequested, this, &ImageRoad::runImageChain);
    connect(m, &PopupModel::saveToFolderRequested, this, &ImageRoad::saveClipboardImage);
    connect(m, &PopupModel::browseFolderRequested, this, &ImageRoad::browseFolderAndSave);
    connect(m, &PopupModel::quickSaveRequested, this, &ImageRoad::quickSaveImage);
    connect(m, &PopupModel::revealSavedRequested, this, &ImageRoad::revealSavedImage);
}

// ---------------------------------------------------------------------------------------------
// The image stage

QCoro::Task<QString> ImageRoad::imageStageText(ImageSource source, QByteArray png, TextExtraction extract,
                                               ImageWorker& worker) {
    switch (source) {
    case ImageSource::ocr: {
        auto reading = extract(std::move(png));
        const QString text = co_await reading;
        co_return TextUtil::trimmedWhitespaceAndNewlines(text);
    }
    case ImageSource::colors: {
        auto measuring = worker.run([png] {
            const auto colors = ColorAnalyzer::dominantColors(ImageSample::decode(png), 5);
            return ColorAnalyzer::report(colors);
        });
        const QString report = co_await measuring;
        co_return report;
    }
    case ImageSource::stats: {
        auto measuring = worker.run([png] {
            const auto stats = ImageStats::analyze(ImageSample::decode(png));
            return stats ? ImageStats::report(*stats) : QString();
        });
        const QString report = co_await measuring;
        co_return report;
    }
    }
    co_return QString();
}

void ImageRoad::showImageResult(const QString& engine, bool pasted, const QString& text,
                                     std::optional<QList<ColorAnalyzer::DominantColor>> colors,
                                     std::optional<ImageSource> chainSource, std::optional<QString> label) {
    PopupModel& m = m_popup.model();
    m.setResultExpanded(false);
    PopupPhase::Done done;
    done.engine = engine;
    done.pasted = pasted;
    done.resultText = text;
    done.resultColors = std::move(colors);
    done.chainSource = chainSource;
    done.label = std::move(label);
    m.setPhase(done);
    m_popup.anchorToCorner();
    m_popup.panel().setFrame(m_popup.clampedFrame(m_popup.panel().frame().size()));
    m_popup.scheduleTimeout(PopupPanelController::resultPreviewDelay);
}

// ---------------------------------------------------------------------------------------------
// Image actions on history clips

void ImageRoad::runOnHistoryClip(const ClipItem& clip, const HistoryImageAction& entry, const QByteArray& png,
                                 bool mayPaste) {
    m_popup.showRunning(entry.custom ? entry.custom->title : imageSourceTitle(entry.source),
                        imageSourceEngine(entry.source), false);
    const CancellationToken token = m_imageTask.start();
    runHistoryImageTask(QPointer<ImageRoad>(this), clip, entry, png, mayPaste, token);
}

QCoro::Task<> ImageRoad::runHistoryImageTask(QPointer<ImageRoad> self, ClipItem clip, HistoryImageAction entry,
                                                 QByteArray png, bool mayPaste, CancellationToken token) {
    if (!self) co_return;
    auto reading = readStage(entry.source, png, self->m_extractText, self->m_imageWorker);
    const Outcome<QString> read = co_await reading;
    if (!self || token.isCancelled()) co_return;
    const QString title = imageSourceTitle(entry.source);
    const QString engine = imageSourceEngine(entry.source);
    if (!read.value) {
        self->m_popup.fail(title + QStringLiteral(": ") + read.error);
        co_return;
    }
    const QString text = *read.value;
    if (text.isEmpty()) {
        self->m_popup.fail(QStringLiteral("Couldn’t read the image"));
        co_return;
    }
    ClipboardWriter::write(text, std::nullopt, self->m_pasteboard);
    if (!entry.custom) {
        // A paste that could not be posted is reported as copied.
        const bool pasted = mayPaste && self->m_interceptor.synthesizePaste();
        RunRecord::stamp(QStringLiteral("%1 via %2 (history image → %3 chars)")
                             .arg(title, engine)
                             .arg(TextUtil::characterCount(text)),
                         self->m_clock, self->m_defaults);
        self->showImageResult(engine, pasted, text, std::nullopt, std::nullopt);
        co_return;
    }
    CopyEvent event = PickerAnswers::clipCopyEvent(clip, self->m_pasteboard.changeCount(), false, self->m_clock.now());
    event.text = text;
    event.isTooLong = TextUtil::characterCount(text) > CopyEvent::kTooLongCharacters;
    ActionInvocation invocation;
    invocation.action = *entry.custom;
    self->m_executor.run(invocation, event, PopupControllerExecutorPopup::of(&self->m_popup), mayPaste);
}

// ---------------------------------------------------------------------------------------------
// The popup's reports

void ImageRoad::extractTextFromClipboardImage() { startImageReport(ImageSource::ocr); }
void ImageRoad::analyzeClipboardImageColors() { startImageReport(ImageSource::colors); }
void ImageRoad::analyzeClipboardImageStats() { startImageReport(ImageSource::stats); }

void ImageRoad::startImageReport(ImageSource source) {
    const std::optional<ImageCopyEvent> event = m_popup.currentImageEvent();
    if (!event) return;
    m_popup.beginRunning(imageSourceTitle(source), imageSourceEngine(source));
    const CancellationToken token = m_imageTask.start();
    runImageReport(QPointer<ImageRoad>(this), source, *event, token);
}

QCoro::Task<> ImageRoad::runImageReport(QPointer<ImageRoad> self, ImageSource source, ImageCopyEvent event,
                                            CancellationToken token) {
    const QString title = imageSourceTitle(source);
    const QString engine = imageSourceEngine(source);
    if (source == ImageSource::ocr) {
        auto reading = readStage(source, event.pngData, self->m_extractText, self->m_imageWorker);
        const Outcome<QString> read = co_await reading;
        if (!self || token.isCancelled()) co_return;
        if (!read.value) {
            self->m_logger.error(QStringLiteral("Extract Text failed: %1").arg(read.error));
            self->m_popup.fail(QStringLiteral("Extract Text: ") + read.error);
            co_return;
        }
        const QString trimmed = *read.value;
        if (trimmed.isEmpty()) {
            self->m_popup.fail(QStringLiteral("No text found in the image"));
            co_return;
        }
        if (!ClipboardWriter::write(trimmed, event.changeCount, self->m_pasteboard)) {
            self->m_popup.fail(QStringLiteral("Clipboard changed during extraction — result discarded"));
            co_return;
        }
        const QString chars = QString::number(TextUtil::characterCount(trimmed));
        self->m_logger.info(QStringLiteral("Extracted %1 chars from image via %2").arg(chars, engine));
        RunRecord::stamp(QStringLiteral("%1 via %2 (%3 KB image → %4 chars)")
                             .arg(title, engine, kilobytes(event.pngData), chars),
                         self->m_clock, self->m_defaults);
        self->showImageResult(engine, false, trimmed, std::nullopt, source);
        co_return;
    }

    if (source == ImageSource::colors) {
        const QByteArray png = event.pngData;
        auto measuring = self->m_imageWorker.run([png] { return ColorAnalyzer::dominantColors(ImageSample::decode(png), 5); });
        const QList<ColorAnalyzer::DominantColor> colors = co_await measuring;
        if (!self || token.isCancelled()) co_return;
        if (colors.isEmpty()) {
            self->m_popup.fail(QStringLiteral("Couldn’t read colors from the image"));
            co_return;
        }
        const QString report = ColorAnalyzer::report(colors);
        if (!ClipboardWriter::write(report, event.changeCount, self->m_pasteboard)) {
            self->m_popup.fail(QStringLiteral("Clipboard changed during analysis — result discarded"));
            co_return;
        }
        self->m_logger.info(QStringLiteral("Analyzed image: %1 dominant colors, top %2")
                                .arg(colors.size())
                                .arg(colors.first().hex()));
        RunRecord::stamp(QStringLiteral("%1 via %2 (%3 KB image → %4 colors)")
                             .arg(title, engine, kilobytes(event.pngData))
                             .arg(colors.size()),
                         self->m_clock, self->m_defaults);
        self->showImageResult(engine, false, report, colors, source);
        co_return;
    }

    const QByteArray png = event.pngData;
    auto measuring = self->m_imageWorker.run([png] { return ImageStats::analyze(ImageSample::decode(png)); });
    const std::optional<ImageStats::Stats> stats = co_await measuring;
    if (!self || token.isCancelled()) co_return;
    if (!stats) {
        self->m_popup.fail(QStringLiteral("Couldn’t read the image"));
        co_return;
    }
    const QString report = ImageStats::report(*stats);
    if (!ClipboardWriter::write(report, event.changeCount, self->m_pasteboard)) {
        self->m_popup.fail(QStringLiteral("Clipboard changed during analysis — result discarded"));
        co_return;
    }
    self->m_logger.info(QStringLiteral("Image stats: %1×%2, brightness %3%, hue %4")
                            .arg(stats->pixelWidth)
                            .arg(stats->pixelHeight)
                            .arg(qint64(std::round(stats->brightness * 100)))
                            .arg(stats->hueName));
    RunRecord::stamp(QStringLiteral("%1 via %2 (%3 KB image)").arg(title, engine, kilobytes(event.pngData)),
                     self->m_clock, self->m_defaults);
    self->showImageResult(engine, false, report, std::nullopt, source);
}

// ---------------------------------------------------------------------------------------------
// Image chains: a custom action run on the image's text

void ImageRoad::runImageChain(const TextAction& action) {
    if (!action.imageSource) return;
    const std::optional<ImageCopyEvent> event = m_popup.currentImageEvent();
    if (!event) return;
    m_popup.beginRunning(action.title, imageSourceEngine(*action.imageSource));
    const CancellationToken token = m_imageTask.start();
    runImageChainTask(QPointer<ImageRoad>(this), action, *event, token);
}

QCoro::Task<> ImageRoad::runImageChainTask(QPointer<ImageRoad> self, TextAction action, ImageCopyEvent event,
                                               CancellationToken token) {
    const ImageSource source = *action.imageSource;
    auto reading = readStage(source, event.pngData, self->m_extractText, self->m_imageWorker);
    const Outcome<QString> read = co_await reading;
    if (!self || token.isCancelled()) co_return;
    if (!read.value) {
        self->m_popup.fail(imageSourceTitle(source) + QStringLiteral(": ") + read.error);
        co_return;
    }
    const std::optional<QString> text = read.value;
    if (text->isEmpty()) {
        self->m_popup.fail(QStringLiteral("Couldn’t read the image"));
        co_return;
    }
    const qsizetype characters = TextUtil::characterCount(*text);
    self->m_logger.info(QStringLiteral("Image chain %1: %2 stage produced %3 chars")
                            .arg(action.title, rawValue(source))
                            .arg(characters));
    CopyEvent copy;
    copy.text = *text;
    copy.changeCount = event.changeCount;
    copy.sourceBundleID = event.sourceBundleID;
    copy.timestamp = self->m_clock.now();
    // As a copy of that much text would be: too long for the automatic rules.
    copy.isTooLong = characters > CopyEvent::kTooLongCharacters;
    ActionInvocation invocation;
    invocation.action = action;
    self->m_executor.run(invocation, copy, PopupControllerExecutorPopup::of(&self->m_popup), false);
}

// ---------------------------------------------------------------------------------------------
// Saving

void ImageRoad::saveClipboardImage(const QString& query) {
    const std::optional<ImageCopyEvent> event = m_popup.currentImageEvent();
    if (!event) return;
    const CancellationToken token = m_imageTask.start();
    saveByPhrase(QPointer<ImageRoad>(this), query, *event, token);
}

QCoro::Task<> ImageRoad::saveByPhrase(QPointer<ImageRoad> self, QString query, ImageCopyEvent event,
                                          CancellationToken token) {
    auto resolving = onPool([query] { return FolderResolver::resolve(query, FolderResolver::Places::forCurrentUser()); });
    const std::optional<QString> folder = co_await resolving;
    if (!self || token.isCancelled()) co_return;
    if (!folder) {
        self->m_logger.info(QStringLiteral("No folder matched image-save query"));
        self->m_popup.model().setPhase(
            PopupPhase::FolderInput{QStringLiteral("No folder found matching “") + query + QStringLiteral("”")});
        co_return;
    }
    auto saving = saveImage(self, event, *folder, token);
    co_await saving;
}

void ImageRoad::browseFolderAndSave() {
    const std::optional<ImageCopyEvent> event = m_popup.currentImageEvent();
    if (!event) return;
    const std::optional<QString> folder = m_chooseFolder();
    if (!folder) return;
    saveImage(QPointer<ImageRoad>(this), *event, *folder, CancellationToken());
}

void ImageRoad::quickSaveImage(const QString& folder) {
    const std::optional<ImageCopyEvent> event = m_popup.currentImageEvent();
    if (!event) return;
    saveImage(QPointer<ImageRoad>(this), *event, folder, CancellationToken());
}

QCoro::Task<> ImageRoad::saveImage(QPointer<ImageRoad> self, ImageCopyEvent event, QString folder,
                                       CancellationToken token) {
    auto writing = onPool([event, folder] {
        try {
            return Outcome<QString>{ImageSaver::save(event, folder), {}};
        } catch (const ImageSaver::SaveError& e) {
            return Outcome<QString>{std::nullopt, e.message()};
        }
    });
    const Outcome<QString> saved = co_await writing;
    if (!self || token.isCancelled()) co_return;
    if (!saved.value) {
        self->m_logger.error(QStringLiteral("Image save failed: %1").arg(saved.error));
        self->m_popup.model().setPhase(PopupPhase::FolderInput{QStringLiteral("Could not save: ") + saved.error});
        co_return;
    }
    self->m_defaults.set(kImageSaveFolderKey, folder);
    self->m_logger.info(QStringLiteral("Saved clipboard image (%1 KB) to %2").arg(kilobytes(event.pngData), *saved.value));
    RunRecord::stamp(QStringLiteral("Saved image (%1 KB) to %2").arg(kilobytes(event.pngData), *saved.value),
                     self->m_clock, self->m_defaults);
    self->m_popup.showSaved(QFileInfo(folder).fileName(), *saved.value);
}

void ImageRoad::revealSavedImage(const QString& path) {
    QPointer<ImageRoad> self(this);
    QCoro::connect(m_workspace.reveal(path), this, [self](const QString& failure) {
        if (self && !failure.isEmpty()) self->m_popup.showNotice(failure, false);
    });
}

// ---------------------------------------------------------------------------------------------
// Region screenshot

void ImageRoad::captureRegion() {
    m_logger.info(QStringLiteral("Region capture requested"));
    // An Escape leaves the clipboard as it was: only a change since now is a new capture.
    const qint64 before = m_pasteboard.changeCount();
    QPointer<ImageRoad> self(this);
    m_capturer.run([self, before](ScreenCapturer::Result result, const QString& reason) {
        if (!self) return;
        switch (result) {
        case ScreenCapturer::Result::finished: self->handleCaptureFinished(before); break;
        case ScreenCapturer::Result::failed:
            self->m_popup.showNotice(QStringLiteral("Region capture failed — ") + reason, false);
            break;
        }
    });
}

void ImageRoad::handleCaptureFinished(qint64 changeCountAtStart) {
    Pasteboard& pasteboard = m_pasteboard;
    // When every copy opens the popup, the copy road shows this image already.
    if (!CopyDecision::captureOpensPopup(Triggers::copyPopupTrigger(m_defaults), m_watcher.isRunning(), m_programSwitch.isOn(),
                                         m_dictation.isActive(), pasteboard.changeCount() != changeCountAtStart))
        return;
    const std::optional<ImageCopyEvent> event = PasteboardInspector::currentImageEvent(pasteboard, m_workspace, m_clock);
    if (!event) return;
    m_cancelInFlightWork();
    m_popup.showImage(*event);
}

