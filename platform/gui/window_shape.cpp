#include "platform/gui/window_shape.h"

#include <QBitmap>
#include <QPainter>
#include <QWidget>

#include "platform/fs/fs.h"
#include "platform/fs/path.h"

namespace plat::gui {

QRegion RegionFromImage(const QImage& image) {
    if (image.isNull()) return QRegion();
    QImage onBlack(image.size(), QImage::Format_RGB32);
    onBlack.fill(Qt::black);
    {
        QPainter painter(&onBlack);
        painter.drawImage(0, 0, image);
    }
    // createMaskFromColor marks the black pixels; QRegion takes the unmarked
    // (color1) ones, which are the non-black pixels.
    const QImage mask = onBlack.createMaskFromColor(qRgb(0, 0, 0), Qt::MaskInColor);
    return QRegion(QBitmap::fromImage(mask));
}

bool ApplyShapeFromImage(QWidget* widget, const QImage& image) {
    if (!widget) return false;
    const QRegion region = RegionFromImage(image);
    if (region.isEmpty()) return false;
    widget->setMask(region);
    widget->setGeometry(0, 0, image.width(), image.height());
    return true;
}

std::string GraphicsFolder() {
    const std::string program = plat::fs::ProgramFolder();
    if (program.empty()) return std::string();
    return plat::path::WithTrailingSeparator(plat::path::Join(program, "Graphics"));
}

QImage LoadPicture(const std::string& path) {
    QImage image;
    if (path.empty() || !image.load(QString::fromStdString(path))) return QImage();
    return image;
}

}  // namespace plat::gui
