#include "platform/gui/window_shape.h"

#include <png.h>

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

namespace {

// The suite's own pictures are 8-bit RGBA PNG files in sRGB. libpng reads
// them straight into the picture Qt's reader would make (ARGB32, not
// premultiplied): Qt's reader first looks over every image plugin installed,
// which costs a program's first picture about a millisecond. Any other PNG
// gives a null picture here, for Qt's reader to take.
QImage ReadRgbaPng(const std::string& path) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return QImage();
    const bool plain = png.format == PNG_FORMAT_RGBA && (png.flags & PNG_IMAGE_FLAG_COLORSPACE_NOT_sRGB) == 0 &&
                       png.width > 0 && png.height > 0 && png.width <= 32767 && png.height <= 32767;
    QImage image;
    if (plain) image = QImage(static_cast<int>(png.width), static_cast<int>(png.height), QImage::Format_ARGB32);
    if (image.isNull()) {
        png_image_free(&png);
        return QImage();
    }
    // Format_ARGB32 holds each pixel as B, G, R, A bytes in memory.
    png.format = PNG_FORMAT_BGRA;
    if (!png_image_finish_read(&png, nullptr, image.bits(), static_cast<png_int_32>(image.bytesPerLine()), nullptr)) {
        png_image_free(&png);
        return QImage();
    }
    return image;
}

}  // namespace

QImage LoadPicture(const std::string& path) {
    if (path.empty()) return QImage();
    const QString file = QString::fromStdString(path);
    if (file.endsWith(QLatin1String(".png"), Qt::CaseInsensitive)) {
        if (QImage image = ReadRgbaPng(path); !image.isNull()) return image;
        // Read as PNG, the picture is not first offered to every image
        // plugin installed, each loaded to be asked whether it knows the
        // file; one that does not read as PNG is read the usual way.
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
