#include "platform/gui/window_shape.h"

#include <QImageReader>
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
    if (path.empty()) return QImage();
    const QString file = QString::fromStdString(path);
    // The suite's pictures are PNG files. Read as PNG, the picture is not
    // first offered to every image plugin installed, each loaded to be asked
    // whether it knows the file; one that does not read as PNG is read the
    // usual way.
    if (file.endsWith(QLatin1String(".png"), Qt::CaseInsensitive)) {
        QImageReader reader(file, "png");
        reader.setAutoDetectImageFormat(false);
        QImage image = reader.read();
        if (!image.isNull()) return image;
    }
    QImage image;
    if (!image.load(file)) return QImage();
    return image;
}

}  // namespace plat::gui
