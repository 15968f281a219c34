#include "platform/gui/window_shape.h"

#include <QWidget>

#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "platform/gui/image_utilities.h"

namespace plat::gui {

bool ApplyShapeFromImage(QWidget* widget, const QImage& image) {
    if (!widget) return false;
    QRegion region;
    if (!CreateRegionFromImage(&region, image) || region.isEmpty()) return false;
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
