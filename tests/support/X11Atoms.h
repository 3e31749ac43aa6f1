#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace testing_support {

// The atom for a name on the test display's connection; XCB_ATOM_NONE when it cannot be had.
inline xcb_atom_t internAtom(xcb_connection_t* c, const char* name) {
    auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
    std::free(reply);
    return atom;
}

}  // namespace testing_support
