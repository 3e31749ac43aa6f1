#include "Platform/X11MouseClickWatch.h"

#include "Platform/Logger.h"
#include "Platform/X11Keys.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>

#include <chrono>
#include <vector>

namespace {

const Logger& clickLog() {
    static const Logger log(QStringLiteral("popup"));
    return log;
}

struct RecordClosure {
    std::function<void(unsigned button, int x, int y)> onPress;
    std::function<void()> onStart;
};

void recordCallback(XPointer closure, XRecordInterceptData* data) {
    auto* c = reinterpret_cast<RecordClosure*>(closure);
    if (data->category == XRecordStartOfData) {
        c->onStart();
    } else if (data->category == XRecordFromServer && data->data_len * 4 >= sizeof(xEvent)) {
        const auto* event = reinterpret_cast<const xEvent*>(data->data);
        if ((event->u.u.type & 0x7f) == ButtonPress)
            c->onPress(event->u.u.detail, event->u.keyButtonPointer.rootX, event->u.keyButtonPointer.rootY);
    }
    XRecordFreeData(data);
}

bool displayHasRecord() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    int major = 0, minor = 0;
    const bool has = XRecordQueryVersion(display, &major, &minor);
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
    m_handlers[id] = std::move(handler);
    return std::make_unique<HeldWatch>(this, id);
}

void X11MouseClickWatch::release(int id) {
    m_handlers.erase(id);
    if (m_handlers.empty()) stopRecording();
}

bool X11MouseClickWatch::startRecording() {
    if (m_control) return true;
    if (!isAvailable()) {
        clickLog().error(QStringLiteral("Clicks in other programs cannot be watched: the display has no RECORD extension"));
        return false;
    }
    m_control = XOpenDisplay(nullptr);
    if (!m_control) return false;
    m_context = X11Keys::createDeviceRecordContext(m_control, ButtonPress, ButtonPress);
    if (!m_context) {
        XCloseDisplay(m_control);
        m_control = nullptr;
        return false;
    }
    XSync(m_control, False);
    {
        std::lock_guard lock(m_startMutex);
        m_startFinished = false;
    }
    m_recording = false;
    // Showing the popup must not wait for the server: recording begins on the thread, a few
    // milliseconds later.
    m_thread = std::thread([this, ctx = m_context] { recordLoop(ctx); });
    return true;
}

void X11MouseClickWatch::recordLoop(unsigned long context) {
    auto finishStart = [this] {
        std::lock_guard lock(m_startMutex);
        m_startFinished = true;
        m_started.notify_all();
    };
    Display* data = XOpenDisplay(nullptr);
    if (!data) {
        finishStart();
        return;
    }
    RecordClosure closure{
        [this](unsigned button, int x, int y) {
            const Qt::MouseButton b = buttonFor(button);
            if (b == Qt::NoButton) return;
            const MouseClick click{b, QPoint(x, y)};
            QMetaObject::invokeMethod(&m_mainThreadInbox, [this, click] { deliver(click); }, Qt::QueuedConnection);
        },
        [this, finishStart] {
            m_recording = true;
            finishStart();
        }};
    if (!XRecordEnableContext(data, context, recordCallback, reinterpret_cast<XPointer>(&closure))) finishStart();
    m_recording = false;
    XCloseDisplay(data);
}

void X11MouseClickWatch::stopRecording() {
    if (!m_control) return;
    {
        // Disabling before the context is enabled would leave the thread recording for ever.
        std::unique_lock lock(m_startMutex);
        m_started.wait_for(lock, std::chrono::seconds(3), [this] { return m_startFinished; });
    }
    if (m_context) {
        XRecordDisableContext(m_control, m_context);
        XFlush(m_control);
    }
    if (m_thread.joinable()) m_thread.join();
    if (m_context) XRecordFreeContext(m_control, m_context);
    XCloseDisplay(m_control);
    m_control = nullptr;
    m_context = 0;
    m_recording = false;
    // Clicks still queued from this recording belong to watches that are gone.
    QCoreApplication::removePostedEvents(&m_mainThreadInbox);
}

void X11MouseClickWatch::deliver(const MouseClick& click) {
    // A handler may end its own or another watch.
    std::vector<int> ids;
    for (const auto& [id, h] : m_handlers) ids.push_back(id);
    for (int id : ids) {
        auto it = m_handlers.find(id);
        if (it == m_handlers.end()) continue;
        Handler handler = it->second;
        handler(click);
    }
}
