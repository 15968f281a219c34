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
    };
    void FillRect(const Rect& rect, Argb color) override { calls.push_back({"fill", rect, color, {}, {}, {}}); }
    void DrawRect(const Rect& rect, Argb color, int) override { calls.push_back({"rect", rect, color, {}, {}, {}}); }
    void FillPolygon(const std::vector<Point>& points, Argb color) override {
        calls.push_back({"polygon", {}, color, {}, points, {}});
    }
    void DrawImage(const CanvasImage&, const Rect& dest, const Rect&) override {
        calls.push_back({"image", dest, {}, {}, {}, {}});
    }
    void DrawText(const std::string& text, const Rect& layout, const TextStyle& style) override {
        calls.push_back({"text", layout, style.color, text, {}, style});
    }
    std::vector<Call> calls;
};

}  // namespace plat::gui
