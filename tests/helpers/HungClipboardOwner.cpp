// A program that owns the CLIPBOARD and never answers a request for it, as a frozen browser or
// editor does. It prints "owning" once the selection is its own, and ends when another program
// takes the selection or its standard input closes.
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <poll.h>
#include <unistd.h>

int main() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (!c || xcb_connection_has_error(c)) return 2;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    const char* name = "CLIPBOARD";
    auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
    if (!atom) return 2;
    const xcb_atom_t clipboard = atom->atom;
    std::free(atom);
    // A server time for the claim: the stamp of a change to our own property.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 4, "hung");
    xcb_flush(c);
    xcb_timestamp_t time = XCB_CURRENT_TIME;
    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
        const bool stamped = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY;
        if (stamped) time = reinterpret_cast<xcb_property_notify_event_t*>(event)->time;
        std::free(event);
        if (stamped) break;
    }
    xcb_set_selection_owner(c, window, clipboard, time);
    auto* owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard), nullptr);
    if (!owner || owner->owner != window) return 3;
    std::free(owner);
    std::printf("owning\n");
    std::fflush(stdout);

    pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    for (;;) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            const bool cleared = (event->response_type & 0x7f) == XCB_SELECTION_CLEAR;
            std::free(event);  // a SelectionRequest goes unanswered
            if (cleared) return 0;
        }
        if (xcb_connection_has_error(c)) return 0;
        if (::poll(fds, 2, -1) < 0) return 1;
        if (fds[1].revents) {
            char byte;
            if (::read(STDIN_FILENO, &byte, 1) <= 0) return 0;
        }
    }
}
