/*
 * Draws one text centred in the control's rectangle. SetFont and SetText store the values, and
 * Draw builds a fresh style from them on each paint.
 */
#include "player/kit/Win32_WindowlessTextDisplay.h"

Win32_WindowlessTextDisplay::Win32_WindowlessTextDisplay(WindowlessParent* parent, int x, int y, int width,
                                                         int height, int controlId)
    : Win32_WindowlessBase(parent, x, y, width, height, controlId) {}

// Queues no repaint, unlike SetText; call it before SetText, or the new look waits for the next
// paint.
void Win32_WindowlessTextDisplay::SetFont(int points, const std::string& fontName, uint8_t alpha, uint8_t red,
                                          uint8_t green, uint8_t blue) {
    points_ = points;
    fontName_ = fontName;
    color_ = {alpha, red, green, blue};
}

void Win32_WindowlessTextDisplay::SetText(const std::string& text) {
    text_ = text;
    Invalidate();
}

plat::gui::TextStyle Win32_WindowlessTextDisplay::Style() const {
    plat::gui::TextStyle style;
    style.family = fontName_;
    // The size is kept in points and converted to the pixels the canvas expects at each draw.
    style.pixelSize = PixelsForPoints(points_);
    style.bold = false;
    style.color = color_;
    style.horizontal = plat::gui::Align::Center;
    style.vertical = plat::gui::Align::Center;
    return style;
}

void Win32_WindowlessTextDisplay::Draw(plat::gui::Canvas& canvas) {
    if (text_.empty()) return;
    canvas.DrawText(text_, GetRect(), Style());
}
