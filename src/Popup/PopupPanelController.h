#pragma once

#include "Actions/ActionInvocation.h"
#include "Actions/ActionSequence.h"
#include "Actions/ExecutorPopup.h"
#include "Actions/TextAction.h"
#include "Clipboard/CopyEvent.h"
#include "Dictation/DictationTranscript.h"
#include "Images/ImageCopyEvent.h"
#include "Popup/PopupModel.h"
#include "Popup/PopupPanel.h"
#include "Popup/PopupPlacement.h"
#include "Popup/PopupTriggerContext.h"

#include <QObject>
#include <QWidget>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class Clock;
class ClockTimer;
class DesktopCompositor;
class UserDefaults;

// Owns the popup: a window that opens next to the mouse pointer without taking the focus,
// shows one PopupPhase at a time for its stay time, and reports the user's choices.
// Main thread only.
class PopupPanelController : public QObject {
    Q_OBJECT
public:
    // A running subscription (an outside-click watch); destroying it stops it.
    class Subscription {
    public:
        virtual ~Subscription() = default;
    };

    // What the controller needs of the rest of the program; the clock and the defaults are
    // required, every other member has a default.
    struct Environment {
        Clock* clock = nullptr;
        UserDefaults* defaults = nullptr;    // read at each use
        std::unique_ptr<PopupPanel> panel;   // default: a KeylessPanel with placeholder content
        // The action catalogue, read at every present (required).
        std::function<QList<TextAction>()> actionCatalogue;
        // The stored sequences that can run with that catalogue, with their resolved steps
        // (default: none).
        std::function<QList<std::pair<ActionSequence, QList<TextAction>>>(const QList<TextAction>&)>
            runnableSequences;
        // Writes a text to the clipboard marked as the program's own write (restoring the
        // original copy); false when it could not (default: not possible).
        std::function<bool(const QString&)> writeOwnText;
        // The clipboard's current change count (default: 0).
        std::function<qint64()> changeCount;
        // The pointer location, y-up (default: the Qt cursor, translated).
        std::function<QPointF()> pointerLocation;
        // The screens, y-up, the main one first (default: Qt's screens, translated).
        std::function<QList<PopupPlacement::Screen>()> screens;
        // Starts watching mouse-downs that go to other applications (default: none).
        std::function<std::unique_ptr<Subscription>(std::function<void()> onClick)> watchOtherAppClicks;
        // Whether the application has a modal window (default: QApplication::activeModalWidget()).
        std::function<bool()> hasModalWindow;
        // The window whose clicks count as the popup's own, for the in-app click watch
        // (default: the KeylessPanel's window, when that is the panel).
        QWidget* panelWindow = nullptr;
        // Opens a result link with the desktop's handler (default: the row only closes the popup).
        std::function<void(const QUrl&)> openURL;
        // Whether the popup's keys work now (the key tap runs), for the prompt row's key hint
        // (default: they do).
        std::function<bool()> popupKeysWork;
        // Whether the screen composites, for the frame of the panel the controller builds itself:
        // required when no panel is handed in.
        std::shared_ptr<const DesktopCompositor> compositor;
    };

    // Stay times (seconds) and sizes (points); those of a run's phases are the run's own.
    static constexpr double languageChoiceDelay = 12;
    static constexpr double chainActionsDelay = 12;
    static constexpr double installOfferDelay = 8;
    static constexpr double doneDismissDelay = ExecutorPopup::doneDismissDelay;
    static constexpr double resultPreviewDelay = ExecutorPopup::resultPreviewDelay;
    static constexpr double savedDismissDelay = 4;
    static constexpr double failedDismissDelay = ExecutorPopup::failedDismissDelay;
    static constexpr double runningMaxLifetime = ExecutorPopup::runningMaxLifetime;
    static constexpr double dictationSaveDelay = 60;
    static constexpr double dictatingMaxLifetime = 3600;
    static constexpr double armedExtraDelay = 0.5;
    static constexpr double minPopupWidth = 280;
    static constexpr double maxPopupWidth = 800;
    static constexpr double cornerInset = 14;
    static constexpr double targetAlpha = 0.95;
    static constexpr double fadeDuration = 0.13;

    explicit PopupPanelController(Environment environment, QObject* parent = nullptr);
    ~PopupPanelController() override;

    PopupModel& model() { return *m_model; }
    PopupPanel& panel() { return *m_panel; }

    // --- Showing and updating phases.
    void show(const CopyEvent& event, std::optional<QUuid> historyItemID = std::nullopt);
    void showArmed(const CopyEvent& event, const TextAction& defaultAction,
                   std::optional<QUuid> historyItemID = std::nullopt);
    void showArmedSequence(const CopyEvent& event, const ActionSequence& sequence, const QList<TextAction>& steps,
                           std::optional<QUuid> historyItemID = std::nullopt);
    void showImage(const ImageCopyEvent& event);
    void showActionInstallOffer(const QString& name);
    void showNotice(const QString& message, bool atCorner);
    void fail(const QString& message);
    void beginRunning(const QString& title, const QString& engine);
    void showRunning(const QString& title, const QString& engine, bool atCorner);
    void updatePartial(const QString& text);
    void showDictation();
    void updateDictationLabel(const std::optional<QString>& label);
    void updateDictationNote(const std::optional<QString>& note);
    void updateDictationPartial(const QString& partial);
    void showDictationSave(const DictationTranscript& transcript, const std::optional<QString>& note);
    void showSaved(const QString& folderName, const QString& path);
    void dismiss();

    // --- Commands.
    void invoke(const ActionInvocation& invocation);
    void invokeSequence(const PopupModel::SequenceItem& item, bool autoTriggered);
    void removeFromHistory(const QUuid& id);
    void enterPromptInput();
    void showLanguageChoice(const QStringList& languages, std::function<void(std::optional<QString>)> onChoice);

    // --- Timing, placement, hover, keys.
    void scheduleTimeout(double seconds);
    // The popup stays until the next scheduleTimeout (while a modal panel of ours is open).
    void stopTimeout() { stopTimer(); }
    void hoverChanged(bool inside);
    void contentSizeChanged(const QSizeF& size);
    void setUserResizable(bool on);
    void panelDidResize();
    // The frame (y-up) for a popup of the given size, kept inside the visible screen.
    QRectF clampedFrame(const QSizeF& size) const;
    void installClickMonitor();
    void removeClickMonitor();
    // -1 up, +1 down, while the actions phase shows.
    void movePopupSelection(int step);
    // The select key; false when no row is selected (nothing changes then).
    bool activatePopupSelection();

    // --- State read by the coordinator, the executor and tests.
    bool cornerAnchored = false;  // the executor sets it before it shows a result
    // Shown and not being dismissed.
    bool isVisible() const { return m_panel->isVisible() && !m_dismissing; }
    bool hasTimeout() const;
    const std::optional<CopyEvent>& currentEvent() const { return m_currentEvent; }
    const std::optional<ImageCopyEvent>& currentImageEvent() const { return m_currentImageEvent; }
    PopupTriggerContext context() const { return m_context; }
    const std::optional<TextAction>& armedAction() const { return m_armedAction; }
    const std::optional<PopupModel::SequenceItem>& armedSequence() const { return m_armedSequence; }
    QPointF topLeft() const { return m_topLeft; }

    // --- Callbacks to the coordinator.
    std::function<void(const ActionInvocation&, const CopyEvent&)> onInvoke;
    std::function<void(const PopupModel::SequenceItem&, const CopyEvent&, bool autoTriggered)> onInvokeSequence;
    std::function<void()> onDismissed;
    std::function<void(const QUuid&)> onRemoveFromHistory;
    std::function<void(const QString&, const CopyEvent&)> onRunPrompt;
    std::function<void()> onCancelRequested;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct NavRow;
    class ClockFade;

    void start(std::optional<CopyEvent> event, std::optional<ImageCopyEvent> imageEvent, PopupPhase phase,
               double timeout);
    void present(PopupPhase phase, double timeout);
    void replace();
    void stopTimer();
    void clearArmed();
    void answerPendingLanguage(std::optional<QString> answer);
    void resignKeyboard();
    void fadeTo(double alpha, std::function<void()> completion);
    double userStay() const;

    void handleTimeout();
    void handleOutsideClick();
    QList<NavRow> navRows() const;

    void enterFolderInput();
    void runPrompt(const QString& text);
    void chainFromCurrentResult();
    void restoreOriginal(const QString& text);
    void languageChosen(const QString& language);
    void resultExpansionChanged(bool expanded);

    Clock& m_clock;
    UserDefaults& m_defaults;
    Environment m_env;
    std::unique_ptr<PopupModel> m_model;
    std::unique_ptr<PopupPanel> m_panel;
    std::unique_ptr<ClockTimer> m_timeoutTimer;
    std::unique_ptr<ClockTimer> m_fadeTimer;
    std::function<void(std::optional<QString>)> m_languageContinuation;
    std::unique_ptr<Subscription> m_globalClickMonitor;
    quint64 m_clickWatchNumber = 0;  // the watch whose clicks still count
    bool m_localClickMonitor = false;
    QPointF m_topLeft;
    int m_fadeGeneration = 0;
    bool m_dismissing = false;  // faded out or fading out since the last present
    std::optional<CopyEvent> m_currentEvent;
    std::optional<ImageCopyEvent> m_currentImageEvent;
    PopupTriggerContext m_context = PopupTriggerContext::copy;
    std::optional<TextAction> m_armedAction;
    std::optional<PopupModel::SequenceItem> m_armedSequence;
};
