/*
 * Draws a child window in layers: a fill, the picture stretched over the client area, then the
 * subclass's content. Painting goes through DrawAll, and resizing is passed on to OnSize. Child
 * controls ask DrawParentBackground for the piece that lies under them.
 */
#include "recorder/app/ShapedPictureWindow.h"

#include <QPainter>

#include "platform/gui/window_shape.h"

namespace {
constexpr plat::gui::Argb kPlainFill{255, 200, 202, 214};
}

ShapedPictureWindow::ShapedPictureWindow(QWidget* parent, const std::string& picturePath, QSize fallbackSize)
    : QWidget(parent), picture_(plat::gui::LoadPicture(picturePath)) {
    // The window starts at the picture's own size, so nothing is stretched until someone resizes
    // it.
    resize(HasPicture() ? picture_.Image().size() : fallbackSize);
}

bool ShapedPictureWindow::ApplyWindowRegion() { return plat::gui::ApplyShapeFromImage(this, picture_.Image()); }

void ShapedPictureWindow::SetDrawBorders(bool on) {
    drawBorders_ = on;
    update();
}

// Without a picture, w and h are left as they were.
bool ShapedPictureWindow::GetImageSize(int* w, int* h) const {
    if (!HasPicture()) return false;
    *w = picture_.Width();
    *h = picture_.Height();
    return true;
}

void ShapedPictureWindow::DrawAll(plat::gui::Canvas& canvas) {
    const plat::gui::Rect client{0, 0, width(), height()};
    // White lies under the picture and shows through wherever it is transparent.
    canvas.FillRect(client, HasPicture() ? plat::gui::Argb{255, 255, 255, 255} : kPlainFill);
    if (HasPicture()) canvas.DrawImage(picture_, client);
    DrawContent(canvas, client);
}

bool ShapedPictureWindow::DrawParentBackground(plat::gui::Canvas& canvas, const plat::gui::Rect& rect) {
    // rect is in this window's coordinates, but the canvas is the child's, so the fill starts at
    // (0, 0).
    const plat::gui::Rect dest{0, 0, rect.w, rect.h};
    if (!HasPicture()) {
        canvas.FillRect(dest, kPlainFill);
        return true;
    }
    // The picture is drawn stretched over the client area.
    return plat::gui::DrawPictureUnder(canvas, picture_, width(), height(), rect);
}

void ShapedPictureWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    plat::gui::PainterCanvas canvas(&painter);
    DrawAll(canvas);
}

void ShapedPictureWindow::resizeEvent(QResizeEvent*) { OnSize({0, 0, width(), height()}); }
