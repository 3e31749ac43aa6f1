#include "Platform/X11MouseClickWatch.h"
#include "Platform/X11ConnectionLoss.h"

#include "Platform/Logger.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>

#include <vector>

namespace {

const Logger& clickLog() {
    static const Logger log(QStringLiteral("popup"));
    return log;
}

bool displayHasRecord() {
    Display* display = XOpenDisplay(nullptr);
    X11ConnectionLoss::guard(display);
    if (!display) return false;
    int major = 0, minor = 0;
    const bool has = XRecordQueryVersion(display, &major, &minor);
    X11ConnectionLoss::unguard(display);
    XCloseDisplay(display);
    return has;
}

}  // namespace

class X11MouseClickWatch::HeldWatch final : public Watch {
public:
    HeldWatch(X11MouseClickWatch* owner, int id) : m_owner(owner), m_id(id) {}
    ~HeldWatch() override { m_owner->release(m_id); }

private:
    X11MouseClickWatch* m_owner;
    int m_id;
};

X11MouseClickWatch::X11MouseClickWatch() = default;

X11MouseClickWatch::~X11MouseClickWatch() {
    m_handlers.clear();
    stopRecording();
    if (m_clock) {
        X11ConnectionLoss::unguard(m_clock);
        XCloseDisplay(m_clock);
    }
}

std::optional<quint32> X11MouseClickWatch::serverTime() {
    // The server stamps a property change with its time: one round trip on a connection of our own.
    if (!m_clock) {
        m_clock = XOpenDisplay(nullptr);
        X11ConnectionLoss::guard(m_clock);
        if (!m_clock) return std::nullopt;
        XSetWindowAttributes attributes{};
        attributes.event_mask = PropertyChangeMask;
        m_clockWindow = XCreateWindow(m_clock, DefaultRootWindow(m_clock), -1, -1, 1, 1, 0, 0, InputOnly,
                                      CopyFromParent, CWEventMask, &attributes);
        m_clockAtom = XInternAtom(m_clock, "_QUILLORY_CLICK_WATCH_TIME", False);
    }
    XChangeProperty(m_clock, m_clockWindow, m_clockAtom, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent event;
    XWindowEvent(m_clock, m_clockWindow, PropertyChangeMask, &event);
    return quint32(event.xproperty.time);
}

bool X11MouseClickWatch::isAvailable() const {
    static const bool available = displayHasRecord();
    return available;
}

Qt::MouseButton X11MouseClickWatch::buttonFor(unsigned xButton) {
    switch (xButton) {
    case 1: return Qt::LeftButton;
    case 2: return Qt::MiddleButton;
    case 3: return Qt::RightButton;
    case 4: case 5: case 6: case 7: return Qt::NoButton;  // the wheel, turned or tilted
    case 8: return Qt::BackButton;
    case 9: return Qt::ForwardButton;
    default: return Qt::ExtraButton3;  // any further button still counts as a click
    }
}

std::unique_ptr<MouseClickWatch::Watch> X11MouseClickWatch::watch(Handler handler) {
    if (!handler) return nullptr;
    if (m_handlers.empty() && !startRecording()) return nullptr;
    const int id = m_nextId++;
    // A press the server took before this moment but that reaches us only now (the RECORD
    // connection lags the others) came before this watch: it is not one of its clicks.
    m_handlers[id] = Held{std::move(handler), serverTime()};
    return std::make_unique<HeldWatch>(this, id);
}

void X11MouseClickWatch::release(int id) {
    m_handlers.erase(id);
    if (m_handlers.empty()) stopRecording();
}

bool X11MouseClickWatch::startRecording() {
    if (m_session.isOpen()) return true;
    if (!isAvailable()) {
        clickLog().error(QStringLiteral("Clicks in other programs cannot be watched: the display has no RECORD extension"));
        return false;
    }
    // Showing the popup must not wait for the server: recording begins on the session's
    // thread, a few milliseconds later.
    return m_session.start(ButtonPress, ButtonPress, [this](const unsigned char* bytes, std::size_t length) {
        if (length < sizeof(xEvent)) return;
        const auto* event = reinterpret_cast<const xEvent*>(bytes);
        if ((event->u.u.type & 0x7f) != ButtonPress) return;
        const Qt::MouseButton b = buttonFor(event->u.u.detail);
        if (b == Qt::NoButton) return;
        const MouseClick click{b, QPoint(event->u.keyButtonPointer.rootX, event->u.keyButtonPointer.rootY)};
        const quint32 pressedAt = event->u.keyButtonPointer.time;
        QMetaObject::invokeMethod(&m_mainThreadInbox, [this, click, pressedAt] { deliver(click, pressedAt); },
                                  Qt::QueuedConnection);
    });
}

void X11MouseClickWatch::stopRecording() {
    if (!m_session.isOpen()) return;
    m_session.stop();
    // Clicks still queued from this recording belong to watches that are gone.
    QCoreApplication::removePostedEvents(&m_mainThreadInbox);
}

void X11MouseClickWatch::deliver(const MouseClick& click, quint32 pressedAt) {
    // A handler may end its own or another watch.
    std::vector<int> ids;
    for (const auto& [id, h] : m_handlers) ids.push_back(id);
    for (int id : ids) {
        auto it = m_handlers.find(id);
        if (it == m_handlers.end()) continue;
        // Server times wrap after 49 days: compared as a difference.
        const std::optional<quint32>& start = it->second.startedAt;
        if (start && qint32(pressedAt - *start) <= 0) continue;
        Handler handler = it->second.handler;
        handler(click);
    }
}
