#pragma once
#include <QImage>
#include <QWidget>
#include <string>

#include "platform/gui/controls/canvas_control.h"
#include "platform/gui/painter_canvas.h"

// A child window that shows a picture from the graphics folder and takes
// its shape from it (ApplyWindowRegion). Without the picture it stays a plain
// rectangle of the fallback size; the owner logs that. Child controls borrow
// the picture under them as their background (DrawParentBackground).
// Subclasses draw their content over the picture in DrawContent.
class ShapedPictureWindow : public QWidget, public plat::gui::BackgroundSource {
public:
    ShapedPictureWindow(QWidget* parent, const std::string& picturePath, QSize fallbackSize);

    bool HasPicture() const { return !picture_.Image().isNull(); }
    // Shape and size from the picture, placed at (0, 0); false without one.
    bool ApplyWindowRegion();
    virtual void SetDrawBorders(bool on);
    bool GetDrawBorders() const { return drawBorders_; }
    bool GetImageSize(int* w, int* h) const;
    // The picture (or the plain fill without one) over the whole client
    // area, then the content.
    void DrawAll(plat::gui::Canvas& canvas);

    bool DrawParentBackground(plat::gui::Canvas& canvas, const plat::gui::Rect& rectInParent) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    virtual void DrawContent(plat::gui::Canvas&, const plat::gui::Rect&) {}
    virtual void OnSize(const plat::gui::Rect&) {}
    void resizeEvent(QResizeEvent* event) override;

private:
    plat::gui::QtCanvasImage picture_;
    bool drawBorders_ = false;
};
