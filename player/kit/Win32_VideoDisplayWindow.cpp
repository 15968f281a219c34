#include "player/kit/Win32_VideoDisplayWindow.h"

#include <QImage>

#include "CommonLibrary/audioVideo/RgbImage.h"
#include "CommonLibrary/audioVideo/Win32AudioVideoPlayer.h"
#include "platform/gui/painter_canvas.h"
#include "player/kit/kit_messages.h"

namespace {

// Draws a decoded 24-bit frame (top-down rows of three bytes per pixel, in
// the channel order the image gives) stretched to the rectangle; other kinds
// of image are skipped.
void DrawFrame(const Image* image, int x, int y, int width, int height, void* argument) {
    auto* canvas = static_cast<plat::gui::Canvas*>(argument);
    const auto* rgb = dynamic_cast<const RgbImage*>(image);
    if (!rgb || !rgb->getData()) return;
    const int w = static_cast<int>(rgb->getWidth()), h = static_cast<int>(rgb->getHeight());
    const int stride = static_cast<int>(rgb->getRowStride());
    if (w <= 0 || h <= 0 || stride < w * 3 || static_cast<uint64_t>(stride) * h > rgb->getBytesUsed()) return;
    const QImage frame(rgb->getData(), w, h, stride,
                       rgb->getChannelOrder() == RgbImage::ChannelOrder::BlueGreenRed ? QImage::Format_BGR888
                                                                                      : QImage::Format_RGB888);
    plat::gui::QtCanvasImage picture(frame.copy());
    canvas->DrawImage(picture, {x, y, width, height});
}

}  // namespace

Win32_VideoDisplayWindow::Win32_VideoDisplayWindow(Win32AudioVideoPlayer* player, std::string title, WindowRect rect,
                                                   std::string backgroundImageName)
    : Win32_BasicWindow("Video Display", std::move(title), rect, nullptr, std::move(backgroundImageName), 0),
      player_(player) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void Win32_VideoDisplayWindow::Paint(plat::gui::Canvas& canvas) {
    if (!player_) return;
    player_->drawCurrentVideoFrame(&DrawFrame, &canvas, width(), height());
}

intptr_t Win32_VideoDisplayWindow::ProcessWindowsMessage(uint32_t message, plat::msg::WParam, plat::msg::LParam) {
    return message == kit::kLeftButtonDown ? 1 : 0;
}

// The widget clips the rectangle to its client area; its present size is
// not read here, off the GUI thread.
void Win32_VideoDisplayWindow::Invalidate() { InvalidateRect({0, 0, 1 << 20, 1 << 20}, false); }
