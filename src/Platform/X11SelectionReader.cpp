#include "Platform/X11SelectionReader.h"

#include "Platform/X11ConnectionLoss.h"

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {
using Steady = std::chrono::steady_clock;

const QStringList kTextTargets = {QStringLiteral("text/plain;charset=utf-8"), QStringLiteral("UTF8_STRING"),
                                  QStringLiteral("text/plain"), QStringLiteral("STRING"), QStringLiteral("TEXT")};
const QStringList kOtherTargets = {QStringLiteral("text/html"),       QStringLiteral("text/rtf"),
                                   QStringLiteral("application/rtf"), QStringLiteral("com.apple.flat-rtfd"),
                                   QStringLiteral("text/uri-list"),   QStringLiteral("text/x-moz-url"),
                                   QStringLiteral("x-kde-passwordManagerHint")};
const QStringList kImageTargets = {QStringLiteral("image/png"), QStringLiteral("image/tiff"), QStringLiteral("image/jpeg"),
                                   QStringLiteral("image/heic")};

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;
template <typename T>
Reply<T> reply(T* raw) {
    return Reply<T>(raw, &std::free);
}
}  // namespace

// The X side of the reader, used only on its thread (and opened by start()).
class X11SelectionReader::Session {
public:
    enum class Outcome { done, refused, silent, superseded, stopped, lost };

    xcb_connection_t* c = nullptr;
    xcb_window_t window = 0;
    xcb_atom_t clipboard = 0, targetsAtom = 0, incr = 0, property = 0;
    uint8_t xfixesEvent = 0;
    int wakeFd = -1;
    const std::atomic<bool>* stop = nullptr;
    std::chrono::duration<double> deadline{2.0};
    // A new owner seen while waiting: the read under way is given up for it.
    bool ownerChanged = false;
    xcb_window_t newOwner = 0;
    xcb_timestamp_t newTime = XCB_CURRENT_TIME;

    ~Session() {
        if (c) xcb_disconnect(c);
    }

    bool open() {
        c = xcb_connect(nullptr, nullptr);
        if (!c || xcb_connection_has_error(c)) return false;
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_xfixes_id);
        if (!ext || !ext->present) return false;
        auto version = reply(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
        if (!version || version->major_version < 2) return false;
        xfixesEvent = ext->first_event;
        clipboard = atom("CLIPBOARD");
        targetsAtom = atom("TARGETS");
        incr = atom("INCR");
        property = atom("_QUILLORY_SELECTION");
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        window = xcb_generate_id(c);
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
        xcb_xfixes_select_selection_input(c, window, clipboard,
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
        xcb_flush(c);
        return !xcb_connection_has_error(c);
    }

    xcb_atom_t atom(const QByteArray& name) {
        auto r = reply(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, name.size(), name.constData()), nullptr));
        return r ? r->atom : XCB_ATOM_NONE;
    }

    xcb_window_t currentOwner() {
        auto r = reply(xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard), nullptr));
        return r ? r->owner : XCB_NONE;
    }

    // Takes note of an owner change; true when the event was one.
    bool noteOwnerChange(xcb_generic_event_t* event) {
        if ((event->response_type & 0x7f) != xfixesEvent + XCB_XFIXES_SELECTION_NOTIFY) return false;
        auto* notice = reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(event);
        ownerChanged = true;
        newOwner = notice->owner;
        newTime = notice->selection_timestamp;
        return true;
    }

    // Handles events until `matches` takes one, the owner has been silent past the deadline, a
    // new owner arrives, the reader stops or the connection breaks.
    Outcome waitFor(const std::function<bool(xcb_generic_event_t*)>& matches) {
        const auto until = Steady::now() + std::chrono::duration_cast<Steady::duration>(deadline);
        for (;;) {
            bool found = false;
            while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
                if (!noteOwnerChange(event) && !found) found = matches(event);
                std::free(event);
            }
            if (xcb_connection_has_error(c)) return Outcome::lost;
            if (ownerChanged) return Outcome::superseded;
            if (found) return Outcome::done;
            if (waitForInput(until)) continue;
            if (stop->load()) return Outcome::stopped;
            if (Steady::now() >= until) return Outcome::silent;
        }
    }

    // Sleeps until the connection has input, the wake pipe is written or `until` (no limit
    // when it is max()); true when the connection has input.
    bool waitForInput(Steady::time_point until) {
        pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {wakeFd, POLLIN, 0}};
        int timeout = -1;
        if (until != Steady::time_point::max())
            timeout = int(std::max<qint64>(0, std::chrono::duration_cast<std::chrono::milliseconds>(until - Steady::now()).count() + 1));
        if (::poll(fds, 2, timeout) <= 0) return false;
        if (fds[1].revents) {
            char drain[16];
            [[maybe_unused]] const ssize_t n = ::read(wakeFd, drain, sizeof drain);
        }
        return fds[0].revents != 0;
    }

    // The whole value of our property, deleting it (which tells an INCR owner to send more).
    Reply<xcb_get_property_reply_t> takeProperty() {
        return reply(xcb_get_property_reply(
            c, xcb_get_property(c, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0x1fffffff), nullptr));
    }

    static QByteArray bytesOf(xcb_get_property_reply_t* r) {
        const int length = xcb_get_property_value_length(r);
        return QByteArray(static_cast<const char*>(xcb_get_property_value(r)), length);
    }

    // Converts the selection to `target` into `out`; the deadline counts from the last sign of
    // the owner, so a large copy sent in pieces takes as long as it needs.
    Outcome convert(xcb_atom_t target, xcb_timestamp_t time, QByteArray& out, xcb_atom_t* type = nullptr) {
        xcb_delete_property(c, window, property);
        xcb_convert_selection(c, window, clipboard, target, property, time);
        xcb_flush(c);
        xcb_atom_t answered = XCB_NONE;
        Outcome outcome = waitFor([&](xcb_generic_event_t* event) {
            if ((event->response_type & 0x7f) != XCB_SELECTION_NOTIFY) return false;
            auto* notify = reinterpret_cast<xcb_selection_notify_event_t*>(event);
            if (notify->requestor != window || notify->target != target) return false;
            answered = notify->property;
            return true;
        });
        if (outcome != Outcome::done) return outcome;
        if (answered == XCB_NONE) return Outcome::refused;
        auto value = takeProperty();
        if (!value) return xcb_connection_has_error(c) ? Outcome::lost : Outcome::refused;
        if (type) *type = value->type;
        if (value->type != incr) {
            out = bytesOf(value.get());
            return Outcome::done;
        }
        out.clear();
        for (;;) {
            outcome = waitFor([&](xcb_generic_event_t* event) {
                if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
                auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
                return notify->window == window && notify->atom == property && notify->state == XCB_PROPERTY_NEW_VALUE;
            });
            if (outcome != Outcome::done) return outcome;
            auto chunk = takeProperty();
            if (!chunk) return xcb_connection_has_error(c) ? Outcome::lost : Outcome::refused;
            if (xcb_get_property_value_length(chunk.get()) == 0) return Outcome::done;
            out += bytesOf(chunk.get());
        }
    }

    QStringList atomNames(const QByteArray& atoms) {
        const auto* list = reinterpret_cast<const xcb_atom_t*>(atoms.constData());
        const qsizetype count = atoms.size() / qsizetype(sizeof(xcb_atom_t));
        QList<xcb_get_atom_name_cookie_t> cookies;
        for (qsizetype i = 0; i < count; ++i) cookies.append(xcb_get_atom_name(c, list[i]));
        QStringList names;
        for (qsizetype i = 0; i < count; ++i) {
            auto r = reply(xcb_get_atom_name_reply(c, cookies[i], nullptr));
            if (!r) continue;
            const QString name = QString::fromLatin1(xcb_get_atom_name_name(r.get()), xcb_get_atom_name_name_length(r.get()));
            if (!names.contains(name)) names.append(name);
            atomsByName.insert(name, list[i]);
        }
        return names;
    }

    QHash<QString, xcb_atom_t> atomsByName;
};

X11SelectionReader::X11SelectionReader(quint32 ownBase, quint32 ownMask, double deadlineSeconds, QObject* parent)
    : QObject(parent), m_ownBase(ownBase), m_ownMask(ownMask), m_deadlineSeconds(deadlineSeconds) {
    qRegisterMetaType<SelectionSnapshot>();
}

X11SelectionReader::~X11SelectionReader() {
    m_stop = true;
    if (m_wake[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wake[1], &byte, 1);
    }
    if (m_thread.joinable()) m_thread.join();
    delete m_session;
    for (int fd : m_wake)
        if (fd >= 0) ::close(fd);
}

bool X11SelectionReader::start() {
    if (m_session) return true;
    auto session = std::make_unique<Session>();
    if (!session->open() || ::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    session->wakeFd = m_wake[0];
    session->stop = &m_stop;
    session->deadline = std::chrono::duration<double>(m_deadlineSeconds);
    m_session = session.release();
    m_thread = std::thread([this] { run(); });
    return true;
}

QStringList X11SelectionReader::targetsWorthReading(const QStringList& targets) {
    QStringList wanted;
    for (const QString& text : kTextTargets)
        if (targets.contains(text)) {
            wanted.append(text);
            break;
        }
    for (const QString& other : kOtherTargets)
        if (targets.contains(other)) wanted.append(other);
    if (targets.contains(kImageTargets.constFirst())) {
        wanted.append(kImageTargets.constFirst());
    } else {
        for (const QString& image : kImageTargets)
            if (targets.contains(image)) wanted.append(image);
    }
    return wanted;
}

std::optional<QString> X11SelectionReader::decodedText(const QHash<QString, QByteArray>& data) {
    for (const QString& target : kTextTargets) {
        const auto found = data.constFind(target);
        if (found == data.constEnd()) continue;
        return target == QLatin1String("STRING") ? QString::fromLatin1(*found) : QString::fromUtf8(*found);
    }
    return std::nullopt;
}

void X11SelectionReader::run() {
    Session& s = *m_session;
    using Outcome = Session::Outcome;
    xcb_window_t owner = s.currentOwner();
    xcb_timestamp_t time = XCB_CURRENT_TIME;
    bool initial = true;
    bool pending = true;
    while (!m_stop) {
        if (!pending) {
            // At rest: sleep until the server says something.
            while (xcb_generic_event_t* event = xcb_poll_for_event(s.c)) {
                s.noteOwnerChange(event);
                std::free(event);
            }
            if (xcb_connection_has_error(s.c)) break;
            if (!s.ownerChanged) {
                s.waitForInput(Steady::time_point::max());
                continue;
            }
        }
        if (s.ownerChanged) {
            s.ownerChanged = false;
            owner = s.newOwner;
            time = s.newTime;
        }
        pending = false;
        if (owner != XCB_NONE && (owner & ~m_ownMask) == m_ownBase) {
            initial = false;  // our own write: the pasteboard knows what it wrote
            continue;
        }
        if (!initial) Q_EMIT readStarted();
        SelectionSnapshot snapshot;
        snapshot.owner = owner;
        snapshot.initial = initial;
        initial = false;
        Outcome outcome = Outcome::done;
        if (owner != XCB_NONE) {
            QByteArray atoms;
            outcome = s.convert(s.targetsAtom, time, atoms);
            if (outcome == Outcome::done) {
                snapshot.targets = s.atomNames(atoms);
                for (const QString& target : targetsWorthReading(*snapshot.targets)) {
                    QByteArray bytes;
                    const Outcome read = s.convert(s.atomsByName.value(target), time, bytes);
                    if (read == Outcome::done) snapshot.data.insert(target, bytes);
                    else if (read != Outcome::refused) {
                        outcome = read;
                        break;
                    }
                }
            }
        }
        if (outcome == Outcome::superseded) continue;
        if (outcome == Outcome::stopped) return;
        if (outcome == Outcome::lost) break;
        if (outcome == Outcome::silent) {
            snapshot.ownerSilent = true;
            snapshot.targets.reset();
            snapshot.data.clear();
        }
        if (outcome == Outcome::refused) snapshot.targets.reset();
        snapshot.text = decodedText(snapshot.data);
        Q_EMIT snapshotRead(snapshot);
    }
    if (!m_stop && xcb_connection_has_error(s.c)) X11ConnectionLoss::report();
}
