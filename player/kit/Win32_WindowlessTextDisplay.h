#pragma once
#include <cstdint>
#include <string>

#include "player/kit/Win32_WindowlessBase.h"

// A label: its text centred both ways in its rectangle (broken between
// words and clipped to it), in a face named like "Arial" (a generic sans
// serif stands in for a missing one) at a size in points. Pointer events do
// nothing. Until SetFont it draws in opaque white.
class Win32_WindowlessTextDisplay : public Win32_WindowlessBase {
public:
    Win32_WindowlessTextDisplay(WindowlessParent* parent, int x, int y, int width, int height, int controlId);

    void OnMouseMove(int, int) override {}
    void OnLeftButtonDown(int, int) override {}
    void OnLeftButtonUp(int, int) override {}
    void Draw(plat::gui::Canvas& canvas) override;
    using Win32_WindowlessBase::Draw;

    // Stores size, face and colour; does not redraw.
    void SetFont(int points, const std::string& fontName, uint8_t alpha, uint8_t red, uint8_t green, uint8_t blue);
    // Stores the text (UTF-8) and invalidates.
    void SetText(const std::string& text);
    const std::string& GetText() const { return text_; }
    plat::gui::TextStyle Style() const;

    // Points are 1/72 inch; the screen is taken at 96 pixels per inch.
    static int PixelsForPoints(int points) { return (points * 96 + 36) / 72; }

private:
    std::string text_;
    plat::gui::Argb color_{255, 255, 255, 255};
    std::string fontName_ = "Arial";
    int points_ = 8;
};
