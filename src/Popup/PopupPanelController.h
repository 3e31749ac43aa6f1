#pragma once

#include "Actions/ActionInvocation.h"
#include "Actions/ActionSequence.h"
#include "Actions/ExecutorPopup.h"
#include "Actions/TextAction.h"
#include "Clipboard/CopyEvent.h"
#include "Dictation/DictationTranscript.h"
#include "Images/ImageCopyEvent.h"
#include "Popup/PopupCatalogueRows.h"
#include "Popup/PopupClickMonitor.h"
#include "Popup/PopupKeyboardRows.h"
#include "Popup/PopupModel.h"
#include "Popup/PopupPanel.h"
#include "Popup/PopupPanelFrame.h"
#include "Popup/PopupPlacement.h"
#include "Popup/PopupStayTimer.h"
#include "Popup/PopupTriggerContext.h"
#include "Popup/PopupWindow.h"

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class Clock;
class UserDefaults;

// Owns the popup: a window that opens next to the mouse pointer without taking the focus,
// shows one PopupPhase at a time for its stay time, and reports the user's choices. It
// coordinates the window's frame and fade (PopupPanelFrame), the stay timer (PopupStayTimer),
// the rows it lists (PopupCatalogueRows, PopupKeyboardRows) and the outside-click watch
// (PopupClickMonitor). Main thread only.
class PopupPanelController : public QObject {
    Q_OBJECT
public:
    using Subscription = PopupClickMonitor::Subscription;

    // What the controller needs of the rest of the program; every member is required.
    struct Environment {
        Clock* clock = nullptr;
        UserDefaults* defaults = nullptr;    // read at each use
        // Builds the popup's window over the controller's model; the window calls `onResize`
        // after each change of its size.
        std::function<PopupWindow(PopupModel&, std::function<void()> onResize)> makeWindow;
        // The action catalogue, read at every present (required).
        std::function<QList<TextAction>()> actionCatalogue;
        // The stored sequences that can run with that catalogue, with their resolved steps.
        PopupCatalogueRows::RunnableSequences runnableSequences;
        // Writes a text to the clipboard marked as the program's own write (restoring the
        // original copy); false when it could not.
        std::function<bool(const QString&)> writeOwnText;
        // The clipboard's current change count.
        std::function<qint64()> changeCount;
        // The pointer location, y-up (the real one: PopupPlacement::qtPointerLocation).
        std::function<QPointF()> pointerLocation;
        // The screens, y-up, the main one first (the real ones: PopupPlacement::qtScreens).
        std::function<QList<PopupPlacement::Screen>()> screens;
        // Starts watching mouse-downs that go to other applications.
        PopupClickMonitor::OtherAppWatch watchOtherAppClicks;
        // Whether the application has a modal window, which keeps the popup open on outside
        // clicks (the real one: PopupClickMonitor::applicationHasModalWindow).
        std::function<bool()> hasModalWindow;
    };

    // Stay times (seconds) and sizes (points); those of a run's phases are the run's own.
    static constexpr double languageChoiceDelay = PopupStayTimer::languageChoiceDelay;
    static constexpr double chainActionsDelay = PopupStayTimer::chainActionsDelay;
    static constexpr double installOfferDelay = PopupStayTimer::installOfferDelay;
    static constexpr double doneDismissDelay = PopupStayTimer::doneDismissDelay;
    static constexpr double resultPreviewDelay = PopupStayTimer::resultPreviewDelay;
    static constexpr double savedDismissDelay = PopupStayTimer::savedDismissDelay;
    static constexpr double failedDismissDelay = PopupStayTimer::failedDismissDelay;
    static constexpr double runningMaxLifetime = PopupStayTimer::runningMaxLifetime;
    static constexpr double dictationSaveDelay = PopupStayTimer::dictationSaveDelay;
    static constexpr double dictatingMaxLifetime = PopupStayTimer::dictatingMaxLifetime;
    static constexpr double armedExtraDelay = PopupStayTimer::armedExtraDelay;
    static constexpr double minPopupWidth = PopupPanelFrame::minPopupWidth;
    static constexpr double maxPopupWidth = PopupPanelFrame::maxPopupWidth;
    static constexpr double targetAlpha = PopupPanelFrame::targetAlpha;
    static constexpr double fadeDuration = PopupPanelFrame::fadeDuration;

    // Throws std::invalid_argument naming a member of `environment` left empty.
    explicit PopupPanelController(Environment environment, QObject* parent = nullptr);
    ~PopupPanelController() override;

    PopupModel& model() { return *m_model; }
    PopupPanel& panel() { return *m_window.panel; }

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
    void stopTimeout() { m_stay.stop(); }
    void hoverChanged(bool inside);
    void contentSizeChanged(const QSizeF& size);
    // The frame (y-up) for a popup of the given size, kept inside the visible screen.
    QRectF clampedFrame(const QSizeF& size) const;
    // -1 up, +1 down, while the actions phase shows.
    void movePopupSelection(int step);
    // The select key; false when no row is selected (nothing changes then).
    bool activatePopupSelection();

    // --- State read by the coordinator, the executor and tests.
    // Places the popup at its screen's corner from now until it next shows at the pointer
    // (the executor asks it before it shows a result).
    void anchorToCorner() { m_cornerAnchored = true; }
    bool isCornerAnchored() const { return m_cornerAnchored; }
    // Shown and not being dismissed.
    bool isVisible() const { return m_window.panel->isVisible() && !m_dismissing; }
    bool hasTimeout() const { return m_stay.isActive(); }
    const std::optional<CopyEvent>& currentEvent() const { return m_currentEvent; }
    const std::optional<ImageCopyEvent>& currentImageEvent() const { return m_currentImageEvent; }
    PopupTriggerContext context() const { return m_context; }
    const std::optional<TextAction>& armedAction() const { return m_armedAction; }
    const std::optional<PopupModel::SequenceItem>& armedSequence() const { return m_armedSequence; }
    QPointF topLeft() const { return m_frame.topLeft(); }

Q_SIGNALS:
    // The user (or an armed default) chose an action for the copy.
    void invokeRequested(const ActionInvocation& invocation, const CopyEvent& event);
    void sequenceInvokeRequested(const PopupModel::SequenceItem& item, const CopyEvent& event, bool autoTriggered);
    // The popup went away (reported once, as its fade-out begins).
    void dismissed();
    void removeFromHistoryRequested(const QUuid& id);
    void promptRunRequested(const QString& prompt, const CopyEvent& event);
    // A run outlived its stay: whatever it waits on should stop.
    void cancelRequested();

private:
    static Environment checked(Environment environment);

    void start(std::optional<CopyEvent> event, std::optional<ImageCopyEvent> imageEvent, PopupPhase phase,
               double timeout);
    void present(PopupPhase phase, double timeout);
    void replace();
    void clearArmed();
    void answerPendingLanguage(std::optional<QString> answer);
    void resignKeyboard();
    void setUserResizable(bool on);
    void panelDidResize();

    void handleTimeout();
    void handleOutsideClick();

    void enterFolderInput();
    void runPrompt(const QString& text);
    void chainFromCurrentResult();
    void restoreOriginal(const QString& text);
    void languageChosen(const QString& language);
    void resultExpansionChanged(bool expanded);

    const Environment m_env;
    Clock& m_clock;
    UserDefaults& m_defaults;
    std::unique_ptr<PopupModel> m_model;
    PopupWindow m_window;
    PopupPanelFrame m_frame;
    PopupStayTimer m_stay;
    PopupCatalogueRows m_catalogueRows;
    PopupKeyboardRows m_keyboardRows;
    PopupClickMonitor m_clicks;
    std::function<void(std::optional<QString>)> m_languageContinuation;
    bool m_dismissing = false;  // faded out or fading out since the last present
    bool m_cornerAnchored = false;  // placed at its screen's corner, not at the pointer
    bool m_built = false;       // every part stands: the window's resizes count
    std::optional<CopyEvent> m_currentEvent;
    std::optional<ImageCopyEvent> m_currentImageEvent;
    PopupTriggerContext m_context = PopupTriggerContext::copy;
    std::optional<TextAction> m_armedAction;
    std::optional<PopupModel::SequenceItem> m_armedSequence;
};
