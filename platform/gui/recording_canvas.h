#pragma once
#include <string>
#include <vector>

#include "platform/gui/canvas.h"

namespace plat::gui {

// A canvas that writes down what was drawn, one line per call, so a
// control's drawing is checked without a display.
class RecordingCanvas : public Canvas {
public:
    struct Call {
        std::string op;  // "fill", "rect", "polygon", "image", "text"
        Rect rect;
        Argb color;
        std::string text;
        std::vector<Point> points;
        TextStyle style;
        const CanvasImage* image = nullptr;  // the picture of an "image" call
    };
    void FillRect(const Rect& rect, Argb color) override { calls.push_back({"fill", rect, color, {}, {}, {}, nullptr}); }
    void DrawRect(const Rect& rect, Argb color, int) override { calls.push_back({"rect", rect, color, {}, {}, {}, nullptr}); }
    void FillPolygon(const std::vector<Point>& points, Argb color) override {
        calls.push_back({"polygon", {}, color, {}, points, {}, nullptr});
    }
    void DrawImage(const CanvasImage& image, const Rect& dest, const Rect&) override {
        calls.push_back({"image", dest, {}, {}, {}, {}, &image});
    }
    void DrawText(const std::string& text, const Rect& layout, const TextStyle& style) override {
        calls.push_back({"text", layout, style.color, text, {}, style, nullptr});
    }
    std::vector<Call> calls;
};

}  // namespace plat::gui
