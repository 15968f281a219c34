#pragma once
#include <QRect>
#include <string>
#include <vector>

namespace plat::gui {

// Where the visible top-level windows of another program stand on the
// screen, frames included, on the X display this program's windows use:
// the windows whose WM_CLASS names the program (instance or class, as Qt
// sets it from the program's file name). Under a window manager they are
// its client list (_NET_CLIENT_LIST) and each frame is grown by
// _NET_FRAME_EXTENTS; without one, the root window's children and their
// children. Empty on a platform other than X (offscreen, Wayland), or when
// the program shows no window. GUI thread.
std::vector<QRect> ProgramWindowFrames(const std::string& program);

}  // namespace plat::gui
