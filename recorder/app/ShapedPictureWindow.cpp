#include "recorder/app/ShapedPictureWindow.h"

#include <QPainter>

#include "platform/gui/painter_canvas.h"
#include "platform/gui/window_shape.h"

ShapedPictureWindow::ShapedPictureWindow(QWidget* parent, const std::string& picturePath, QSize fallbackSize)
    : QWidget(parent), picture_(plat::gui::LoadPicture(picturePath)) {
    resize(picture_.isNull() ? fallbackSize : picture_.size());
}

bool ShapedPictureWindow::ApplyWindowRegion() { return plat::gui::ApplyShapeFromImage(this, picture_); }

void ShapedPictureWindow::SetDrawBorders(bool on) {
    drawBorders_ = on;
    update();
}

bool ShapedPictureWindow::GetImageSize(int* w, int* h) const {
    if (picture_.isNull()) return false;
    *w = picture_.width();
    *h = picture_.height();
    return true;
}

void ShapedPictureWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    plat::gui::PainterCanvas canvas(&painter);
    const plat::gui::Rect client{0, 0, width(), height()};
    if (picture_.isNull()) {
        canvas.FillRect(client, {255, 200, 202, 214});
    } else {
        painter.drawImage(0, 0, picture_);
    }
    DrawContent(canvas, client);
}
