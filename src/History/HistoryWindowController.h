#pragma once

#include "Actions/TextAction.h"
#include "Clipboard/ClipItem.h"
#include "History/HistoryImageAction.h"
#include "History/HistoryPickerHost.h"
#include "History/HistoryPickerModel.h"
#include "History/HistoryPickerView.h"
#include "Base/Clock.h"
#include "Platform/Workspace.h"

#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class ClipboardHistoryStore;
class HistorySearchCaches;
class HistoryPickerFaces;
class LinkPreviewService;

// The keyboard-driven history picker: a panel over the program the user was typing in, opened
// fresh at every show. It remembers that program's window, can paste the clipboard by itself
// after 2 s left alone, takes a lone Shift tap as "open the action chooser", and before any
// pick is delivered hides itself and gives the focus back, running the delivery once that
// window is active again (or 0.25 s later at the latest). What a delivery does is up to whoever
// listens to the request signals. Main thread only.
class HistoryWindowController : public QObject {
    Q_OBJECT
public:
    // What the picker asks its owner, fixed at construction. An unset one answers nothing
    // ("Text" for the tag, no ranking) or does nothing.
    struct Queries {
        std::function<QString(const ClipItem&)> typeTag;
        std::function<QList<TextAction>(const ClipItem&)> actionsFor;
        std::function<QList<HistoryImageAction>(const ClipItem&)> imageActionsFor;
        std::function<QList<TextAction>(const QList<ClipItem>&)> stackActionsFor;
        // Meaning-based ranking for the picker's search; unset, the search ranks by its words alone.
        HistoryPickerHost::Rank rank;
        // Erases the typed trigger in the window the picker was opened over, before a delivery.
        std::function<void(int count)> deleteCharsBeforePaste;
    };

    // Modifier keys as the Shift tap reads them.
    enum Modifier : unsigned {
        capsLock = 1u << 0,
        shift = 1u << 1,
        control = 1u << 2,
        option = 1u << 3,
        command = 1u << 4,
        numericPad = 1u << 5,
        function = 1u << 6,
    };
    using Modifiers = unsigned;

    static constexpr double kPasteIdleTimeout = 2.0;
    static constexpr double kFocusFallbackSeconds = 0.25;
    static constexpr double kDeleteSettleSeconds = 0.05;
    static constexpr QSizeF kPanelSize{600, 440};

    // `faces` is what every picker view draws alike, shared by the views made for each opening.
    HistoryWindowController(ClipboardHistoryStore& store, HistorySearchCaches& searchCaches, LinkPreviewService& previews,
                            Workspace& workspace, HistoryPickerFaces& faces, Clock& clock, UserDefaults& defaults, Queries queries,
                            HistoryPickerModel::Work work = HistoryPickerModel::Work::background);
    ~HistoryWindowController() override;
    HistoryWindowController(const HistoryWindowController&) = delete;
    HistoryWindowController& operator=(const HistoryWindowController&) = delete;

    // Absent until the first show; the picker is open while it is visible and not minimised.
    QWidget* panel() const { return m_panel; }
    bool isVisible() const;

    void show(bool pasteOnIdle, int preDeleteOnPaste);
    // Hides the panel; the previous program is not brought back.
    void hide();
    // Gives the focus back, then asks for the clipboard's paste.
    void pasteCurrent();

    // The panel's top left on a screen's available area (y down): centred across, 8 % of the
    // height above the middle.
    static QPointF placement(const QRectF& available, const QSizeF& size);

    // What the key monitor feeds in while the picker shows (public for tests).
    void handleKeyDown();
    void handleModifierChange(Modifiers flags);

    // While a delivery runs: false when the previous program did not come forward, so nothing
    // may be typed; its name for the message.
    bool deliveryMayPaste() const { return m_deliveryMayPaste; }
    QString deliveryTargetName() const { return m_deliveryTargetName; }

    const std::optional<RunningApp>& previousApp() const { return m_previousApp; }
    bool isIdlePasteArmed() const { return m_pasteOnIdleArmed; }
    bool isIdleCountdownRunning() const { return m_pasteTimeoutTimer && m_pasteTimeoutTimer->isActive(); }
    bool isMonitoring() const { return m_monitor != nullptr; }
    // This showing's picker (absent before the first show).
    HistoryPickerModel* pickerModel() const { return m_model; }
    HistoryPickerView* pickerView() const { return m_view; }

    const Queries& queries() const { return m_queries; }

Q_SIGNALS:
    // The deliveries, each once the previous program has the focus back (see deliveryMayPaste).
    void pasteRequested(const ClipItem& clip, bool plainOnly);
    void pasteCurrentRequested();
    void runActionRequested(const ClipItem& clip, const TextAction& action, const std::optional<QString>& language);
    void runImageActionRequested(const ClipItem& clip, const HistoryImageAction& action);
    void runPromptRequested(const ClipItem& clip, const QString& prompt);
    void pasteStackRequested(const QList<ClipItem>& clips);
    void runStackActionRequested(const QList<ClipItem>& clips, const TextAction& action,
                                 const std::optional<QString>& language);

private:
    class KeyMonitor;
    void makePanel();
    void makeHistoryView();
    HistoryPickerHost makeHost();
    void centerOnActiveScreen();
    void startPasteTimeout();
    void disarmIdlePaste();
    void startEventMonitor();
    void stopEventMonitor();
    void shiftTapped();
    void restoreFocusThen(std::function<void()> delivery);
    void firePendingAction(int generation, bool mayPaste);
    void runDelivery(const std::function<void()>& delivery, bool mayPaste, const QString& targetName);
    void removeActivationObserver();

    ClipboardHistoryStore& m_store;
    HistorySearchCaches& m_searchCaches;
    LinkPreviewService& m_previews;
    Workspace& m_workspace;
    HistoryPickerFaces& m_faces;
    Clock& m_clock;
    UserDefaults& m_defaults;
    const Queries m_queries;
    HistoryPickerModel::Work m_work;
    QPointer<QWidget> m_panel;
    std::unique_ptr<QObject> m_closeWatch;
    QPointer<HistoryPickerModel> m_model;
    QPointer<HistoryPickerView> m_view;
    std::optional<RunningApp> m_previousApp;
    std::function<void()> m_pendingAction;
    std::optional<int> m_activationObserver;
    int m_focusRestoreGeneration = 0;
    std::unique_ptr<ClockTimer> m_fallbackTimer;
    std::unique_ptr<ClockTimer> m_deleteSettleTimer;
    std::unique_ptr<ClockTimer> m_pasteTimeoutTimer;
    bool m_pasteOnIdleArmed = false;
    bool m_historyHovering = false;
    std::unique_ptr<KeyMonitor> m_monitor;
    Modifiers m_prevFlags = 0;
    bool m_shiftTapArmed = false;
    bool m_keyPressedDuringShift = false;
    std::optional<ClipItem> m_selectedItem;
    int m_preDeleteCharsOnPaste = 0;
    bool m_deliveryMayPaste = true;
    QString m_deliveryTargetName;
};
