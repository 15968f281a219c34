/*
 * Asks the X server, over Qt's own xcb connection, for the screen rectangles of another program's
 * windows. Candidates come from the window manager's list or, when that is empty, from two levels
 * of the window tree; they are then filtered by class and map state, placed in root coordinates
 * and widened by their frames. Windows may vanish between two requests, so a missing reply skips
 * the window or gives an empty list instead of failing the whole call.
 */
#include "platform/gui/program_windows.h"

#include <QGuiApplication>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace plat::gui {
namespace {

// xcb replies are allocated with malloc and belong to the caller, so they must be released with
// free, not delete.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// The 1 is only_if_exists: asking does not create the atom, and a name that was never interned
// comes back as XCB_ATOM_NONE, the same as a failed request.
xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The property's 32-bit values (windows, cardinals); empty when it is not there.
std::vector<uint32_t> Values(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
    std::vector<uint32_t> values;
    if (property == XCB_ATOM_NONE) return values;
    // The length is counted in 32-bit units, so at most 4096 values are read and the rest of a
    // longer property is left out.
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 4096), nullptr));
    // An absent property has format 0. Only format 32 may be read as uint32_t below.
    if (!reply || reply->format != 32) return values;
    const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    // The value length is in bytes: 12 bytes make 3 values.
    values.assign(data, data + xcb_get_property_value_length(reply.get()) / 4);
    return values;
}

// WM_CLASS: instance and class, each ended by a zero byte.
bool HasClass(xcb_connection_t* c, xcb_window_t window, const std::string& program, bool* hasAny) {
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr));
    *hasAny = reply && xcb_get_property_value_length(reply.get()) > 0;
    if (!*hasAny) return false;
    const auto* data = static_cast<const char*>(xcb_get_property_value(reply.get()));
    const std::string both(data, static_cast<size_t>(xcb_get_property_value_length(reply.get())));
    // Takes the zero-ended parts in turn: in "player\0Player\0" the first runs from 0 to 6 and the
    // second from 7 to 13, then at is 14 and the loop ends. The comparison is exact, case
    // included, and a last part without its zero byte is still compared.
    for (size_t at = 0; at < both.size();) {
        const size_t end = both.find('\0', at);
        if (both.substr(at, end == std::string::npos ? std::string::npos : end - at) == program) return true;
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return false;
}

std::vector<xcb_window_t> Children(xcb_connection_t* c, xcb_window_t window) {
    std::vector<xcb_window_t> children;
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
    if (!tree) return children;
    const xcb_window_t* list = xcb_query_tree_children(tree.get());
    children.assign(list, list + xcb_query_tree_children_length(tree.get()));
    return children;
}

}  // namespace

std::vector<QRect> ProgramWindowFrames(const std::string& program) {
    std::vector<QRect> frames;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c || program.empty()) return frames;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen) return frames;
    const xcb_window_t root = screen->root;
    const xcb_atom_t frameExtents = Atom(c, "_NET_FRAME_EXTENTS");

    std::vector<xcb_window_t> candidates;
    for (uint32_t w : Values(c, root, Atom(c, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW)) candidates.push_back(w);
    if (candidates.empty()) {
        // No window manager keeps a client list: the top-level windows are
        // the root's children, or their children under a plain reparenting one.
        for (xcb_window_t child : Children(c, root)) {
            // Both levels are kept, because the window that carries the class may be the child
            // itself or the client inside a wrapper; the class check below sorts them out.
            candidates.push_back(child);
            for (xcb_window_t grandchild : Children(c, child)) candidates.push_back(grandchild);
        }
    }
    for (xcb_window_t window : candidates) {
        bool hasClass = false;
        if (!HasClass(c, window, program, &hasClass)) continue;
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
        // Viewable means that the window and its ancestors are all mapped, so one inside an
        // unmapped parent is left out too.
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
        Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
        // The geometry's position is relative to the parent, which may be a frame, so only its
        // size is used and the corner is translated to root coordinates.
        Reply<xcb_translate_coordinates_reply_t> origin(
            xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr));
        if (!geometry || !origin) continue;
        QRect frame(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
        const std::vector<uint32_t> extents = Values(c, window, frameExtents, XCB_ATOM_CARDINAL);
        // The order is left, right, top, bottom. An 800x600 window at (104, 130) with extents 4,
        // 4, 30, 4 becomes 808x634 at (100, 100).
        if (extents.size() == 4) {
            const int left = static_cast<int>(extents[0]), right = static_cast<int>(extents[1]);
            const int top = static_cast<int>(extents[2]), bottom = static_cast<int>(extents[3]);
            frame.adjust(-left, -top, right, bottom);
        }
        frames.push_back(frame);
    }
    return frames;
}

}  // namespace plat::gui
