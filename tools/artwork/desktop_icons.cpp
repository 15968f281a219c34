/*
 * Paints one square PNG per name in artwork::kDesktopIcons. For each name, Icon picks a branch,
 * Tile starts the painter on a fresh image and lays down the coloured tile, and the branch then
 * draws its sign over it. The signs are placed in fractions of the icon size, while the tile's
 * margin, border and corner radius are fixed pixels. A name with no branch gives a null image,
 * which DrawDesktopIcons reports as a failure.
 */
#include "tools/artwork/desktop_icons.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <cstdio>

#include "platform/gui/artwork_sizes.h"

namespace {

// A rounded tile of the program's colour, with p painting on it afterwards;
// each program draws its sign on the tile.
void Tile(QPainter* p, QImage* image, QColor fill) {
    const int size = artwork::kDesktopIconSize;
    *image = QImage(size, size, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so it is cleared before the painter starts; the corners
    // outside the tile stay transparent.
    image->fill(Qt::transparent);
    p->begin(image);
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(QPen(fill.darker(170), 3));
    p->setBrush(fill);
    p->drawRoundedRect(QRectF(4, 4, size - 8, size - 8), 12, 12);
    // Leaves the painter without an outline, so a branch that wants strokes must set its own pen.
    p->setPen(Qt::NoPen);
}

QImage Icon(const QString& name) {
    const double s = artwork::kDesktopIconSize;
    QImage image;
    QPainter p;
    if (name == "tamberlo-hestler") {
        // A microphone: where a day in court starts.
        Tile(&p, &image, QColor(38, 60, 120));
        p.setPen(QPen(QColor(235, 235, 240), 3));
        p.setBrush(QColor(220, 40, 35));
        p.drawRoundedRect(QRectF(s * 0.4, s * 0.2, s * 0.2, s * 0.36), s * 0.1, s * 0.1);
        p.setBrush(Qt::NoBrush);
        // Qt counts angles in sixteenths of a degree, counter-clockwise from three o'clock. This
        // runs from 200 to 340 degrees, through the bottom, and its lowest point at 0.66 is where
        // the stem begins.
        p.drawArc(QRectF(s * 0.3, s * 0.34, s * 0.4, s * 0.32), 200 * 16, 140 * 16);
        p.drawLine(QPointF(s * 0.5, s * 0.66), QPointF(s * 0.5, s * 0.78));
        p.drawLine(QPointF(s * 0.38, s * 0.78), QPointF(s * 0.62, s * 0.78));
    } else if (name == "tamberlo-recorder") {
        // The record button's dot.
        Tile(&p, &image, QColor(70, 90, 160));
        p.setBrush(QColor(225, 40, 35));
        p.drawEllipse(QRectF(s * 0.28, s * 0.28, s * 0.44, s * 0.44));
    } else if (name == "tamberlo-player") {
        // Play.
        Tile(&p, &image, QColor(64, 86, 130));
        p.setBrush(QColor(250, 250, 252));
        p.drawPolygon(QPolygonF() << QPointF(s * 0.36, s * 0.26) << QPointF(s * 0.74, s * 0.5)
                                  << QPointF(s * 0.36, s * 0.74));
    } else if (name == "tamberlo-sealer") {
        // A padlock.
        Tile(&p, &image, QColor(90, 70, 130));
        p.setPen(QPen(QColor(235, 235, 240), s * 0.07));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(s * 0.34, s * 0.2, s * 0.32, s * 0.36), 0, 180 * 16);
        // The half circle ends at its box's middle, 0.2 + 0.36 / 2 = 0.38, so the straight legs
        // start there. They run to 0.46, and the body, drawn afterwards from 0.44, covers their
        // ends.
        p.drawLine(QPointF(s * 0.34, s * 0.38), QPointF(s * 0.34, s * 0.46));
        p.drawLine(QPointF(s * 0.66, s * 0.38), QPointF(s * 0.66, s * 0.46));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(240, 176, 60));
        p.drawRoundedRect(QRectF(s * 0.26, s * 0.44, s * 0.48, s * 0.36), 4, 4);
    } else if (name == "tamberlo-launcher") {
        // An arrow down into a tray: the release comes in.
        Tile(&p, &image, QColor(40, 110, 90));
        p.setBrush(QColor(250, 250, 252));
        p.drawPolygon(QPolygonF() << QPointF(s * 0.42, s * 0.18) << QPointF(s * 0.58, s * 0.18)
                                  << QPointF(s * 0.58, s * 0.44) << QPointF(s * 0.72, s * 0.44)
                                  << QPointF(s * 0.5, s * 0.66) << QPointF(s * 0.28, s * 0.44)
                                  << QPointF(s * 0.42, s * 0.44));
        p.drawRect(QRectF(s * 0.22, s * 0.72, s * 0.56, s * 0.08));
    } else {
        return QImage();
    }
    p.end();
    return image;
}

}  // namespace

bool DrawDesktopIcons(const QString& folder) {
    bool ok = QDir().mkpath(folder);
    for (const char* name : artwork::kDesktopIcons) {
        const QString path = QDir(folder).filePath(QString(name) + ".png");
        const QImage image = Icon(name);
        // A failure is reported and remembered, but the loop goes on, so one run names each icon
        // that could not be made.
        if (image.isNull() || !image.save(path, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            ok = false;
        }
    }
    return ok;
}
