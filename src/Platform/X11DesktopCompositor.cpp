#include "Platform/X11DesktopCompositor.h"

#include <cstdlib>
#include <cstring>

X11DesktopCompositor::X11DesktopCompositor(xcb_connection_t* connection) : m_connection(connection) {
    if (!m_connection) return;
    static const char kName[] = "_NET_WM_CM_S0";
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, std::strlen(kName), kName), nullptr);
    if (!reply) return;
    m_selection = reply->atom;
    std::free(reply);
}

bool X11DesktopCompositor::isCompositing() const {
    if (!m_connection || m_selection == XCB_ATOM_NONE) return true;
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, m_selection), nullptr);
    if (!reply) return false;
    const bool owned = reply->owner != XCB_WINDOW_NONE;
    std::free(reply);
    return owned;
}
