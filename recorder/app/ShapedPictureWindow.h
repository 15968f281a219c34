#pragma once
#include <QImage>
#include <QWidget>
#include <string>

#include "platform/gui/canvas.h"

// A child window that shows a picture from the graphics folder and takes
// its shape from it (ApplyWindowRegion). Without the picture it stays a plain
// rectangle of the fallback size and logs nothing itself; the owner decides.
// Subclasses draw their content over the picture in DrawContent.
class ShapedPictureWindow : public QWidget {
public:
    ShapedPictureWindow(QWidget* parent, const std::string& picturePath, QSize fallbackSize);

    bool HasPicture() const { return !picture_.isNull(); }
    // Shape and size from the picture, placed at (0, 0); false without one.
    bool ApplyWindowRegion();
    void SetDrawBorders(bool on);
    bool GetDrawBorders() const { return drawBorders_; }
    bool GetImageSize(int* w, int* h) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    virtual void DrawContent(plat::gui::Canvas& canvas, const plat::gui::Rect& client) {}

private:
    QImage picture_;
    bool drawBorders_ = false;
};
