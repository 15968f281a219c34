#pragma once
#include <QImage>

#include "platform/gui/canvas.h"

class QPainter;

namespace plat::gui {

// A picture for the QPainter canvas.
class QtCanvasImage : public CanvasImage {
public:
    QtCanvasImage() = default;
    explicit QtCanvasImage(QImage image) : image_(std::move(image)) {}
    int Width() const override { return image_.width(); }
    int Height() const override { return image_.height(); }
    const QImage& Image() const { return image_; }

private:
    QImage image_;
};

// The canvas over a QPainter (a widget's paint event, or a QImage). Draws
// anti-aliased with alpha; pictures of another backend are skipped.
class PainterCanvas : public Canvas {
public:
    explicit PainterCanvas(QPainter* painter) : painter_(painter) {}
    void FillRect(const Rect& rect, Argb color) override;
    void DrawRect(const Rect& rect, Argb color, int penWidth = 1) override;
    void FillPolygon(const std::vector<Point>& points, Argb color) override;
    void DrawImage(const CanvasImage& image, const Rect& dest, const Rect& source = Rect()) override;
    void DrawText(const std::string& text, const Rect& layout, const TextStyle& style) override;

private:
    QPainter* painter_;
};

}  // namespace plat::gui
