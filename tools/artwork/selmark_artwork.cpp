/*
 * Paints two small check box pictures in memory and writes them as PNG files into the folder
 * given. DrawSelmarkArtwork is the one entry: CheckBox builds each image and Save writes it,
 * naming a failed path on stderr.
 */
#include "tools/artwork/selmark_artwork.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <cstdio>

namespace {

// A 13-pixel box with a sunken border, ticked or empty.
QImage CheckBox(bool checked) {
    QImage image(13, 13, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setPen(QColor(128, 128, 128));
    p.drawLine(0, 0, 12, 0);
    p.drawLine(0, 0, 0, 12);
    p.setPen(QColor(64, 64, 64));
    p.drawLine(1, 1, 11, 1);
    p.drawLine(1, 1, 1, 11);
    // The light edge starts at 1, not 0, so the grey corner pixels at (12, 0) and (0, 12) keep
    // their colour.
    p.setPen(QColor(212, 208, 200));
    p.drawLine(1, 12, 12, 12);
    p.drawLine(12, 1, 12, 12);
    if (checked) {
        // Smoothing is turned on only now: the slanted tick needs it, while the border lines stay
        // sharp.
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(20, 20, 20), 2));
        p.drawLine(QPointF(3.5, 6.5), QPointF(5.5, 9));
        p.drawLine(QPointF(5.5, 9), QPointF(9.5, 3.5));
    }
    return image;
}

bool Save(const QImage& image, const QString& folder, const char* name) {
    const QString path = QDir(folder).filePath(name);
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

}  // namespace

bool DrawSelmarkArtwork(const QString& folder) {
    bool ok = Save(CheckBox(true), folder, "checkbox_checked.png");
    // Save stands left of && so that this picture is written even when the first failed.
    ok = Save(CheckBox(false), folder, "checkbox_unchecked.png") && ok;
    return ok;
}
