#include "History/HistoryWindowController.h"

#include "Clipboard/ClipboardHistoryStore.h"
#include "Clipboard/LinkPreviewService.h"
#include "History/HistoryPickerView.h"
#include "Platform/UserDefaults.h"
#include "Widgets/WindowFront.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// X11's Caps Lock bit in a key event's native modifier state.
constexpr quint32 kLockMask = 0x2;

HistoryWindowController::Modifiers modifiersOf(Qt::KeyboardModifiers mods, bool capsLock) {
    using C = HistoryWindowController;
    C::Modifiers flags = 0;
    if (capsLock) flags |= C::capsLock;
    if (mods & Qt::ShiftModifier) flags |= C::shift;
    if (mods & Qt::ControlModifier) flags |= C::control;
    if (mods & Qt::AltModifier) flags |= C::option;
    if (mods & Qt::MetaModifier) flags |= C::command;
    if (mods & Qt::KeypadModifier) flags |= C::numericPad;
    return flags;
}

bool isModifierKey(int key) {
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock: return true;
    default: return false;
    }
}

// The panel's close button hides the picker the same way Escape does; a minimised panel is no
// longer in front of the user, so nothing may paste from behind it.
class CloseWatch final : public QObject {
public:
    CloseWatch(std::function<void()> onClose, std::function<void()> onMinimised)
        : m_onClose(std::move(onClose)), m_onMinimised(std::move(onMinimised)) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close) m_onClose();
        if (event->type() == QEvent::WindowStateChange && static_cast<QWidget*>(watched)->isMinimized()) m_onMinimised();
        return false;
    }

private:
    std::function<void()> m_onClose;
    std::function<void()> m_onMinimised;
};

}  // namespace

// Sees every key press and modifier change that reaches the panel's window, before the picker
// handles it, and lets it through unchanged.
class HistoryWindowController::KeyMonitor final : public QObject {
public:
    explicit KeyMonitor(HistoryWindowController* owner) : m_owner(owner) {}
    void detach() { m_owner = nullptr; }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!m_owner || !watched->isWindowType()) return false;
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
        if (!m_owner->m_panel || watched != m_owner->m_panel->windowHandle()) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->isAutoRepeat()) return false;
        if (isModifierKey(key->key()))
            m_owner->handleModifierChange(modifiersOf(key->modifiers(), key->nativeModifiers() & kLockMask));
        else if (event->type() == QEvent::KeyPress)
            m_owner->handleKeyDown();
        return false;
    }

private:
    HistoryWindowController* m_owner;
};

HistoryWindowController::HistoryWindowController(ClipboardHistoryStore& store, HistorySearchCaches& searchCaches,
                                                 LinkPreviewService& previews, Workspace& workspace,
                                                 HistoryPickerFaces& faces, Clock& clock, UserDefaults& defaults,
                                                 Queries queries, HistoryPickerModel::Work work)
    : m_store(store),
      m_searchCaches(searchCaches),
      m_previews(previews),
      m_workspace(workspace),
      m_faces(faces),
      m_clock(clock),
      m_defaults(defaults),
      m_queries(std::move(queries)),
      m_work(work) {}

HistoryWindowController::~HistoryWindowController() {
    stopEventMonitor();
    removeActivationObserver();
    delete m_view.data();
    delete m_model.data();
    delete m_panel.data();
}

QPointF HistoryWindowController::placement(const QRectF& available, const QSizeF& size) {
    return {available.center().x() - 0.5 * size.width(),
            available.center().y() - 0.5 * size.height() - 0.08 * available.height()};
}

// ---------------------------------------------------------------------------------------------
// Showing and hiding

void HistoryWindowController::makePanel() {
    m_panel = new QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                                       Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    m_panel->setObjectName(QStringLiteral("historyPicker"));
    m_panel->setFixedSize(kPanelSize.toSize());
    auto* layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(0, 0, 0, 0);
    m_closeWatch = std::make_unique<CloseWatch>([this] { hide(); }, [this] { disarmIdlePaste(); });
    m_panel->installEventFilter(m_closeWatch.get());
}

HistoryPickerHost HistoryWindowController::makeHost() {
    HistoryPickerHost h;
    h.typeTag = m_queries.typeTag;
    h.actionsFor = m_queries.actionsFor;
    h.imageActionsFor = m_queries.imageActionsFor;
    h.stackActionsFor = m_queries.stackActionsFor;
    h.rank = m_queries.rank;
    h.onPaste = [this](const ClipItem& clip, bool plainOnly) {
        restoreFocusThen([this, clip, plainOnly] { Q_EMIT pasteRequested(clip, plainOnly); });
    };
    h.onRunSpecificAction = [this](const ClipItem& clip, const TextAction& action, const std::optional<QString>& language) {
        restoreFocusThen([this, clip, action, language] { Q_EMIT runActionRequested(clip, action, language); });
    };
    h.onRunImageAction = [this](const ClipItem& clip, const HistoryImageAction& action) {
        restoreFocusThen([this, clip, action] { Q_EMIT runImageActionRequested(clip, action); });
    };
    h.onRunPrompt = [this](const ClipItem& clip, const QString& prompt) {
        restoreFocusThen([this, clip, prompt] { Q_EMIT runPromptRequested(clip, prompt); });
    };
    h.onPasteStack = [this](const QList<ClipItem>& clips) {
        restoreFocusThen([this, clips] { Q_EMIT pasteStackRequested(clips); });
    };
    h.onRunStackAction = [this](const QList<ClipItem>& clips, const TextAction& action,
                                const std::optional<QString>& language) {
        restoreFocusThen([this, clips, action, language] { Q_EMIT runStackActionRequested(clips, action, language); });
    };
    h.onClose = [this] { hide(); };
    h.onActivity = [this] { disarmIdlePaste(); };
    h.onHoverChange = [this](bool inside) {
        m_historyHovering = inside;
        startPasteTimeout();
    };
    h.onSelectionChange = [this](const std::optional<ClipItem>& clip) { m_selectedItem = clip; };
    LinkPreviewService& previews = m_previews;
    h.cachedPreview = [&previews](const QString& link) { return previews.cached(link); };
    h.fetchPreview = [&previews](QString link) { return previews.preview(std::move(link)); };
    h.favicon = [&previews](const LinkPreview& preview) { return previews.favicon(preview); };
    return h;
}

void HistoryWindowController::makeHistoryView() {
    // The old picker may be the one whose key handling asked for this: it goes after the event.
    if (m_view) {
        m_view->hide();
        m_view->deleteLater();
    }
    if (m_model) m_model->deleteLater();
    m_selectedItem.reset();
    m_model = new HistoryPickerModel(m_store, m_searchCaches, m_defaults, makeHost(), m_clock, m_work);
    m_view = new HistoryPickerView(*m_model, m_workspace, m_faces, m_panel);
    m_panel->layout()->addWidget(m_view);
    m_model->start();
}

void HistoryWindowController::centerOnActiveScreen() {
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    m_panel->move(placement(QRectF(screen->availableGeometry()), QSizeF(m_panel->size())).toPoint());
}

void HistoryWindowController::show(bool pasteOnIdle, int preDeleteOnPaste) {
    Workspace& workspace = m_workspace;
    const std::optional<RunningApp> front = workspace.frontmostApplication();
    // Shown again while our own window is in front: the program to paste into is still the one
    // the picker was first opened over, as long as it runs.
    const bool keepPrevious = front && Workspace::isOwn(*front) && m_previousApp &&
                              !Workspace::isOwn(*m_previousApp) && !workspace.isTerminated(*m_previousApp);
    if (!keepPrevious) m_previousApp = front;

    if (!m_panel) makePanel();
    makeHistoryView();
    centerOnActiveScreen();
    WindowFront::bringBack(*m_panel);

    m_pasteOnIdleArmed = pasteOnIdle;
    m_preDeleteCharsOnPaste = preDeleteOnPaste;
    m_historyHovering = false;
    startPasteTimeout();
    startEventMonitor();
}

bool HistoryWindowController::isVisible() const { return WindowFront::isShown(m_panel); }

void HistoryWindowController::hide() {
    disarmIdlePaste();
    stopEventMonitor();
    m_selectedItem.reset();
    if (m_panel) m_panel->hide();
}

// ---------------------------------------------------------------------------------------------
// Idle paste

void HistoryWindowController::startPasteTimeout() {
    m_pasteTimeoutTimer.reset();
    if (!m_pasteOnIdleArmed || m_historyHovering) return;
    m_pasteTimeoutTimer = m_clock.schedule(kPasteIdleTimeout, [this] { pasteCurrent(); });
}

void HistoryWindowController::disarmIdlePaste() {
    m_pasteOnIdleArmed = false;
    m_pasteTimeoutTimer.reset();
}

// ---------------------------------------------------------------------------------------------
// The lone Shift tap

void HistoryWindowController::startEventMonitor() {
    if (m_monitor) return;
    const Qt::KeyboardModifiers held = QGuiApplication::queryKeyboardModifiers();
    m_prevFlags = modifiersOf(held, false);
    m_shiftTapArmed = false;
    m_keyPressedDuringShift = false;
    m_monitor = std::make_unique<KeyMonitor>(this);
    if (auto* app = QCoreApplication::instance()) app->installEventFilter(m_monitor.get());
}

void HistoryWindowController::stopEventMonitor() {
    if (!m_monitor) return;
    // The monitor may be the one reporting right now: it goes after the event.
    m_monitor->detach();
    m_monitor.release()->deleteLater();
}

void HistoryWindowController::handleKeyDown() { m_keyPressedDuringShift = true; }

void HistoryWindowController::handleModifierChange(Modifiers flags) {
    const Modifiers previous = m_prevFlags;
    if (flags & shift) {
        if (flags == shift && !(previous & shift)) {
            m_shiftTapArmed = true;
            m_keyPressedDuringShift = false;
            disarmIdlePaste();
        } else {
            m_shiftTapArmed = false;
        }
    } else if (previous & shift) {
        if (flags == 0 && m_shiftTapArmed && !m_keyPressedDuringShift) shiftTapped();
        m_shiftTapArmed = false;
    } else {
        m_shiftTapArmed = false;
    }
    m_prevFlags = flags;
}

void HistoryWindowController::shiftTapped() {
    if (!isVisible() || !m_selectedItem || !m_model) return;
    m_model->requestActionChooser();
}

// ---------------------------------------------------------------------------------------------
// Handing the focus back

void HistoryWindowController::pasteCurrent() {
    restoreFocusThen([this] { Q_EMIT pasteCurrentRequested(); });
}

void HistoryWindowController::restoreFocusThen(std::function<void()> delivery) {
    hide();
    Workspace& workspace = m_workspace;
    if (!m_previousApp || Workspace::isOwn(*m_previousApp) || workspace.isTerminated(*m_previousApp)) {
        runDelivery(delivery, true, QString());
        return;
    }
    const int generation = ++m_focusRestoreGeneration;
    removeActivationObserver();
    m_pendingAction = std::move(delivery);
    const RunningApp target = *m_previousApp;
    m_activationObserver = workspace.addActivationObserver([this, generation, target](const RunningApp& app) {
        if (Workspace::sameWindow(app, target)) firePendingAction(generation, true);
    });
    m_fallbackTimer = m_clock.schedule(kFocusFallbackSeconds, [this, generation, target] {
        // Typing goes only into the window the picker was opened over, and only once it is active.
        const auto front = m_workspace.frontmostApplication();
        firePendingAction(generation, front && Workspace::sameWindow(*front, target));
    });
    workspace.activate(target);
}

void HistoryWindowController::firePendingAction(int generation, bool mayPaste) {
    if (generation != m_focusRestoreGeneration) return;
    removeActivationObserver();
    if (!m_pendingAction) return;
    const std::function<void()> delivery = std::move(m_pendingAction);
    m_pendingAction = nullptr;
    const QString name = m_previousApp ? m_previousApp->name : QString();
    if (!mayPaste || m_preDeleteCharsOnPaste < 1) {
        runDelivery(delivery, mayPaste, name);
        return;
    }
    if (m_queries.deleteCharsBeforePaste) m_queries.deleteCharsBeforePaste(m_preDeleteCharsOnPaste);
    m_preDeleteCharsOnPaste = 0;
    m_deleteSettleTimer = m_clock.schedule(kDeleteSettleSeconds, [this, delivery, name] { runDelivery(delivery, true, name); });
}

void HistoryWindowController::runDelivery(const std::function<void()>& delivery, bool mayPaste,
                                          const QString& targetName) {
    m_deliveryMayPaste = mayPaste;
    m_deliveryTargetName = targetName;
    delivery();
    m_deliveryMayPaste = true;
    m_deliveryTargetName.clear();
}

void HistoryWindowController::removeActivationObserver() {
    if (!m_activationObserver) return;
    m_workspace.removeActivationObserver(*m_activationObserver);
    m_activationObserver.reset();
}
