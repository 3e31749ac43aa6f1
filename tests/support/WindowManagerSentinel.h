#pragma once

#include "support/EventLoopUtil.h"
#include "support/X11Atoms.h"

#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>

namespace testing_support {

// Waits until the window manager has dealt with everything this process asked of the display so
// far (a window mapped, a window raised): it is asked for the frame extents of a window it has
// never seen, and it answers in the order it takes its events. Nothing is mapped for it, so
// nothing takes the focus. False when no answer comes (no window manager that answers).
inline bool windowManagerCaughtUp(int limitMs = 10000) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c) return false;
    QWindow probe;
    probe.create();
    const xcb_window_t window = xcb_window_t(probe.winId());
    const xcb_atom_t request = internAtom(c, "_NET_REQUEST_FRAME_EXTENTS");
    const xcb_atom_t extents = internAtom(c, "_NET_FRAME_EXTENTS");
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = request;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(c);
    return spinUntil([&] {
        auto* reply = xcb_get_property_reply(c, xcb_get_property(c, 0, window, extents, XCB_ATOM_CARDINAL, 0, 4), nullptr);
        const bool answered = reply && reply->value_len == 4;
        std::free(reply);
        return answered;
    }, limitMs);
}

}  // namespace testing_support
