/*
 * Scales a child's rectangle into picture pixels and draws that patch at the canvas origin.
 */
#include "platform/gui/controls/canvas_control.h"

#include <algorithm>

namespace plat::gui {

bool DrawPictureUnder(Canvas& canvas, const CanvasImage& picture, int clientW, int clientH, const Rect& rect) {
    if (picture.Empty()) return false;
    const double sx = static_cast<double>(picture.Width()) / std::max(1, clientW);
    const double sy = static_cast<double>(picture.Height()) / std::max(1, clientH);
    // An 800 wide picture over a 400 wide client turns x 10 into 20; the source keeps at least one
    // pixel each way.
    const Rect source{static_cast<int>(rect.x * sx), static_cast<int>(rect.y * sy),
                      std::max(1, static_cast<int>(rect.w * sx)), std::max(1, static_cast<int>(rect.h * sy))};
    canvas.DrawImage(picture, {0, 0, rect.w, rect.h}, source);
    return true;
}

}  // namespace plat::gui
