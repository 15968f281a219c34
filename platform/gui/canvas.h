#pragma once
#include <cstdint>
#include <string>
#include <vector>

// What custom-drawn controls draw through. Controls keep their state,
// layout, hit-testing and drawing in plain C++ against this interface; a thin
// widget paints through the QPainter implementation, and tests draw into a
// recording one.
namespace plat::gui {

struct Argb {
    uint8_t a = 255, r = 0, g = 0, b = 0;
    bool operator==(const Argb&) const = default;
};
// Left, top, width, height, as GDI+ rectangles are given.
struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Rect&) const = default;
    bool Empty() const { return w <= 0 || h <= 0; }
    bool Contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};
struct Point {
    int x = 0, y = 0;
    bool operator==(const Point&) const = default;
};
enum class Align { Near = 0, Center = 1, Far = 2 };

struct TextStyle {
    std::string family = "Verdana";  // a generic sans-serif face stands in when missing
    int pixelSize = 12;
    bool bold = true;
    Argb color;
    Align horizontal = Align::Near;
    Align vertical = Align::Near;
};

// A picture a canvas can draw; made by the canvas's backend.
class CanvasImage {
public:
    virtual ~CanvasImage() = default;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    bool Empty() const { return Width() <= 0 || Height() <= 0; }
};

class Canvas {
public:
    virtual ~Canvas() = default;
    virtual void FillRect(const Rect& rect, Argb color) = 0;
    // Outlines (x, y) to (x + w, y + h) with a pen of the width.
    virtual void DrawRect(const Rect& rect, Argb color, int penWidth = 1) = 0;
    virtual void FillPolygon(const std::vector<Point>& points, Argb color) = 0;
    // The source part of the picture (all of it when source is empty),
    // stretched to dest.
    virtual void DrawImage(const CanvasImage& image, const Rect& dest, const Rect& source = Rect()) = 0;
    // Text in the layout rectangle with the style's alignment, broken between
    // words where it is wider than the rectangle; UTF-8.
    virtual void DrawText(const std::string& text, const Rect& layout, const TextStyle& style) = 0;
};

}  // namespace plat::gui
