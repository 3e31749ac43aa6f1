#pragma once

#include "Actions/ActionContext.h"
#include "Actions/TextAction.h"
#include "Base/TaskSlot.h"
#include "Clipboard/ClipItem.h"
#include "Clipboard/HistoryOCRQueue.h"
#include "History/HistoryImageAction.h"
#include "Images/ColorAnalyzer.h"
#include "Images/ImageCopyEvent.h"
#include "Platform/Logger.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class ActionExecutor;
class ClipboardHistoryStore;
class Clock;
class DictationController;
class ImageWorker;
class Pasteboard;
class PasteboardWatcher;
class PasteInterceptor;
class PopupPanelController;
class ProgramSwitch;
class ScreenCapturer;
class UserDefaults;
class Workspace;

// The image road: the popup's image actions (text, colours, statistics, image chains, saving),
// image actions on history clips, the history's text recognition and the region screenshot.
class ImageRoad : public QObject {
public:
    // Text recognition of PNG bytes; throws ProviderError.
    using TextExtraction = std::function<QCoro::Task<QString>(QByteArray)>;
    static const QString kImageSaveFolderKey;  // the folder an image was last saved into

    struct Collaborators {
        PopupPanelController& popup;
        ClipboardHistoryStore& history;
        ActionExecutor& executor;
        PasteInterceptor& interceptor;
        PasteboardWatcher& watcher;
        ScreenCapturer& capturer;
        DictationController& dictation;
        Pasteboard& pasteboard;
        Workspace& workspace;
        UserDefaults& defaults;
        Clock& clock;
        // Where the image reports decode the image.
        ImageWorker& imageWorker;
        TextExtraction extractText;
        // Asks for a folder to save an image into; nothing when cancelled.
        std::function<std::optional<QString>()> chooseFolder;
        const ProgramSwitch& programSwitch;
        std::function<void()> cancelInFlightWork;
    };
    explicit ImageRoad(Collaborators collaborators);

    // Starts recognising the text of the history's image clips.
    void installTextRecognition();
    // The popup's image commands.
    void wireImageActions();
    void extractTextFromClipboardImage();
    void analyzeClipboardImageColors();
    void analyzeClipboardImageStats();
    void runImageChain(const TextAction& action);
    void saveClipboardImage(const QString& query);
    void browseFolderAndSave();
    void quickSaveImage(const QString& folder);
    void revealSavedImage(const QString& path);
    // A history image clip's action, its bytes read and whether its result may be pasted decided.
    void runOnHistoryClip(const ClipItem& clip, const HistoryImageAction& entry, const QByteArray& png, bool mayPaste);
    void captureRegion();
    // A capture's end: the image popup for a new clipboard image, unless the copy road shows it.
    void handleCaptureFinished(qint64 changeCountAtStart);
    void cancel() { m_imageTask.cancel(); }
    void showImageResult(const QString& engine, bool pasted, const QString& text,
                         std::optional<QList<ColorAnalyzer::DominantColor>> colors,
                         std::optional<ImageSource> chainSource, std::optional<QString> label = std::nullopt);
    // An image as text for an action: its recognised text (trimmed; throws ProviderError), its
    // colour report or its statistics report ("" when the image gives none).
    static QCoro::Task<QString> imageStageText(ImageSource source, QByteArray png, TextExtraction extract,
                                               ImageWorker& worker);

private:
    void startImageReport(ImageSource source);
    static QCoro::Task<> runHistoryImageTask(QPointer<ImageRoad> self, ClipItem clip, HistoryImageAction entry,
                                             QByteArray png, bool mayPaste, CancellationToken token);
    static QCoro::Task<> runImageReport(QPointer<ImageRoad> self, ImageSource source, ImageCopyEvent event,
                                        CancellationToken token);
    static QCoro::Task<> runImageChainTask(QPointer<ImageRoad> self, TextAction action, ImageCopyEvent event,
                                           CancellationToken token);
    static QCoro::Task<> saveByPhrase(QPointer<ImageRoad> self, QString query, ImageCopyEvent event,
                                      CancellationToken token);
    static QCoro::Task<> saveImage(QPointer<ImageRoad> self, ImageCopyEvent event, QString folder,
                                   CancellationToken token);

    PopupPanelController& m_popup;
    ClipboardHistoryStore& m_historyStore;
    ActionExecutor& m_executor;
    PasteInterceptor& m_interceptor;
    PasteboardWatcher& m_watcher;
    ScreenCapturer& m_capturer;
    DictationController& m_dictation;
    Pasteboard& m_pasteboard;
    Workspace& m_workspace;
    UserDefaults& m_defaults;
    Clock& m_clock;
    ImageWorker& m_imageWorker;
    TextExtraction m_extractText;
    std::function<std::optional<QString>()> m_chooseFolder;
    const ProgramSwitch& m_programSwitch;
    std::function<void()> m_cancelInFlightWork;
    Logger m_logger{QStringLiteral("app")};
    TaskSlot m_imageTask;
    std::unique_ptr<HistoryOCRQueue> m_textRecognition;  // from `installTextRecognition`
};
