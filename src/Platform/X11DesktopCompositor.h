#pragma once

#include "Platform/DesktopCompositor.h"

#include <xcb/xcb.h>

// The X11 answer: a compositing manager owns the "_NET_WM_CM_S0" selection of the first screen
// while it runs. Without an X connection there is nothing to ask, and windows keep their
// see-through frames.
class X11DesktopCompositor final : public DesktopCompositor {
public:
    explicit X11DesktopCompositor(xcb_connection_t* connection);

    bool isCompositing() const override;

private:
    xcb_connection_t* m_connection;
    xcb_atom_t m_selection = XCB_ATOM_NONE;
};
