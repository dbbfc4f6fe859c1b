// SPDX-License-Identifier: MIT
#include "pages/processes/WindowStickiness.h"

#include <QGuiApplication>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>
#include <xcb/xcb.h>

namespace zizarer {

namespace {

// Adds or removes the sticky state, which keeps an X11 window on every desktop, through direct XCB
// calls. apply() takes Qt's connection, looks up the two atoms and picks one of two routes. For a
// visible window the state is the window manager's to change, so sendStateChange asks it through a
// message; for a hidden one editUnmappedState rewrites the property, which the window manager
// reads when the window is mapped. XCB replies are allocated with malloc, so FreeReply releases
// them with free() on every return path.
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

// The 0 passed for only_if_exists makes the server create a missing name, so XCB_ATOM_NONE means
// here that the request failed. Each call waits for the server's answer.
xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The window's own list of states, with `state` added or removed.
void editUnmappedState(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t netWmState,
                       xcb_atom_t state, bool add) {
    std::vector<xcb_atom_t> states;
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, netWmState, XCB_ATOM_ATOM, 0, 1024), nullptr));
    // A window without the property answers with another type, and the list then starts out empty.
    if (reply && reply->type == XCB_ATOM_ATOM && reply->format == 32) {
        const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
        // The length is in bytes and an atom takes four: 12 bytes are three states.
        states.assign(values, values + xcb_get_property_value_length(reply.get()) / 4);
    }
    // Removed first in both cases, so adding cannot leave a duplicate and the other states stay as
    // they were.
    std::erase(states, state);
    if (add) {
        states.push_back(state);
    }
    if (states.empty()) {
        xcb_delete_property(connection, window, netWmState);
    } else {
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, netWmState, XCB_ATOM_ATOM, 32,
                            static_cast<uint32_t>(states.size()), states.data());
    }
}

// The change asked of the window manager, as the desktop's window-manager
// hints lay it down: add (1) or remove (0), the state, none, and 1 for a
// normal application.
void sendStateChange(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t netWmState, xcb_atom_t state,
                     bool add) {
    // Asked only for the root of the window's screen, which is where the message has to go.
    const Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
    if (!tree) {
        return;
    }
    xcb_client_message_event_t event;
    // Clears the fields not set below, among them the last data word, so no stray memory is sent.
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = netWmState;
    event.data.data32[0] = add ? 1 : 0;
    event.data.data32[1] = state;
    event.data.data32[2] = 0;
    event.data.data32[3] = 1;
    // The window manager listens on the root window with these two event masks; sent to the window
    // itself, the request would not reach it.
    xcb_send_event(connection, 0, tree->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}

}  // namespace

// Returns false without an X11 connection or when an atom lookup fails. True means that the change
// was sent, not that the window manager has carried it out.
bool WindowStickiness::apply(QWindow& window, bool sticky) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) {
        return false;
    }
    // winId() creates the native window if there is none yet.
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_atom_t netWmState = atom(connection, "_NET_WM_STATE");
    const xcb_atom_t stickyState = atom(connection, "_NET_WM_STATE_STICKY");
    if (netWmState == XCB_ATOM_NONE || stickyState == XCB_ATOM_NONE) {
        return false;
    }
    if (window.isVisible()) {
        sendStateChange(connection, id, netWmState, stickyState, sticky);
    } else {
        editUnmappedState(connection, id, netWmState, stickyState, sticky);
    }
    // XCB buffers requests; without the flush this one could wait until something else is sent.
    xcb_flush(connection);
    return true;
}

}  // namespace zizarer
