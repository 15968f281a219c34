// The player's skin, in a design of our own: a slate panel with rounded,
// transparent corners, a title strip to drag it by, wells for the channel
// strip, the time line with its clock, the annotation list and the entry
// fields, and a tray for the transport buttons, all at the positions where
// the main window places its controls. Dark areas are near-black, never
// pure black, which would cut holes into the window's shape.
#include "tools/artwork/player_artwork.h"

#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cstdio>

#include "platform/gui/artwork_sizes.h"

namespace {

const QColor kInk(12, 16, 24);  // darkest colour drawn: kept off pure black

QImage Blank(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

void Well(QPainter& p, const QRectF& r, QColor fill, double radius = 6) {
    p.setPen(QPen(QColor(70, 84, 110), 1));
    p.setBrush(fill);
    p.drawRoundedRect(r, radius, radius);
    p.setPen(QPen(QColor(150, 166, 196, 120), 1));
    p.drawLine(QPointF(r.left() + radius, r.bottom() + 1), QPointF(r.right() - radius, r.bottom() + 1));
}

QImage MainBackground(int w, int h) {
    QImage image = Blank(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(1, 1, w - 2, h - 2), 22, 22);
    QLinearGradient body(0, 0, 0, h);
    body.setColorAt(0, QColor(64, 78, 104));
    body.setColorAt(0.45, QColor(44, 56, 78));
    body.setColorAt(1, QColor(30, 38, 54));
    p.fillPath(outline, body);
    p.setPen(QPen(QColor(120, 140, 176), 2));
    p.drawPath(outline);

    // Title strip, the top 30 pixels the window is dragged by.
    p.save();
    p.setClipPath(outline);
    QLinearGradient title(0, 0, 0, 32);
    title.setColorAt(0, QColor(96, 116, 152));
    title.setColorAt(1, QColor(58, 72, 98));
    p.fillRect(QRectF(0, 0, w, 32), title);
    p.restore();
    p.setPen(QPen(QColor(24, 30, 44), 1));
    p.drawLine(QPointF(12, 32.5), QPointF(w - 12, 32.5));
    // A lamp at the strip's left end; the strip carries no name, since the
    // player and the sealer share the skin.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(240, 176, 60));
    p.drawEllipse(QPointF(16, 16), 3.5, 3.5);
    // Plates behind the minimise and close buttons (W-50 and W-25, y 10).
    p.setBrush(QColor(40, 50, 70));
    p.drawRoundedRect(QRectF(w - 54, 7, 52, 26), 6, 6);

    // Channel strip well from (24, 50).
    Well(p, QRectF(18, 44, 198, 112), QColor(22, 28, 40));
    // Transport tray along y 168-208.
    Well(p, QRectF(14, 162, 214, 52), QColor(36, 46, 64), 10);
    // Time line well from (240, 50), width W - 260, height 130.
    Well(p, QRectF(236, 44, w - 252, 142), QColor(24, 30, 44), 8);
    // The clock sits where its fields are picked (340-527 x 60-93).
    Well(p, QRectF(336, 56, 196, 42), QColor(16, 22, 34), 5);
    // Annotation list, then the entry row along the bottom.
    Well(p, QRectF(24, h - 257, w - 36, 223), QColor(232, 236, 242), 4);
    Well(p, QRectF(24, h - 40, w - 36, 34), QColor(38, 48, 66), 6);
    // A light field under the annotation time, which is written in black.
    Well(p, QRectF(28, h - 36, 124, 26), QColor(226, 232, 242), 4);
    return image;
}

// A round transport button, 55 x 60, with a glyph; pressed is darker and
// one pixel lower.
QImage TransportButton(int w, int h, const QString& glyph, bool pressed) {
    QImage image = Blank(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF face(3, 5, w - 6, w - 6);
    QRadialGradient fill(face.center() - QPointF(8, 10), face.width());
    fill.setColorAt(0, pressed ? QColor(120, 140, 176) : QColor(196, 210, 236));
    fill.setColorAt(1, pressed ? QColor(48, 60, 86) : QColor(82, 100, 136));
    p.setPen(QPen(kInk, 2));
    p.setBrush(fill);
    p.drawEllipse(face);
    p.translate(face.center() + (pressed ? QPointF(1, 1) : QPointF(0, 0)));
    p.setPen(Qt::NoPen);
    p.setBrush(pressed ? QColor(255, 214, 120) : QColor(250, 250, 252));
    auto triangle = [&](double x, double dir) {
        QPolygonF t;
        t << QPointF(x, -10) << QPointF(x + 14 * dir, 0) << QPointF(x, 10);
        p.drawPolygon(t);
    };
    if (glyph == "play") {
        triangle(-5, 1);
    } else if (glyph == "ff") {
        triangle(-12, 1);
        triangle(0, 1);
    } else {
        triangle(12, -1);
        triangle(0, -1);
    }
    return image;
}

// The speed button's frame: a ring around where "1x" is written; the inside
// stays transparent so the text shows.
QImage SpeedFrame(int w, int h) {
    QImage image = Blank(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(170, 190, 224), 2));
    p.setBrush(QColor(20, 26, 40, 150));
    p.drawRoundedRect(QRectF(2, 2, w - 4, h - 4), 8, 8);
    return image;
}

QImage Arrow(int w, int h, bool up) {
    QImage image = Blank(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kInk, 1.5));
    p.setBrush(QColor(196, 210, 236));
    p.drawRoundedRect(QRectF(1, 1, w - 2, h - 2), 5, 5);
    QPolygonF t;
    if (up)
        t << QPointF(w / 2.0, 8) << QPointF(w - 8, h - 10) << QPointF(8, h - 10);
    else
        t << QPointF(w / 2.0, h - 8) << QPointF(w - 8, 10) << QPointF(8, 10);
    p.setBrush(QColor(40, 52, 76));
    p.setPen(Qt::NoPen);
    p.drawPolygon(t);
    return image;
}

QImage TitleButton(int w, int h, bool close, bool pressed) {
    QImage image = Blank(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor face = close ? QColor(206, 70, 60) : QColor(110, 130, 166);
    p.setPen(QPen(kInk, 1));
    p.setBrush(pressed ? face.darker(150) : face);
    p.drawEllipse(QRectF(1, 1, w - 2, h - 2));
    p.setPen(QPen(QColor(248, 248, 250), 2, Qt::SolidLine, Qt::RoundCap));
    const double m = 5.5;
    if (close) {
        p.drawLine(QPointF(m, m), QPointF(w - m, h - m));
        p.drawLine(QPointF(w - m, m), QPointF(m, h - m));
    } else {
        p.drawLine(QPointF(m, h / 2.0 + 2), QPointF(w - m, h / 2.0 + 2));
    }
    return image;
}

// The mute button of a channel: a loudspeaker; "over" is the muted face.
QImage Speaker(int w, int h, bool muted) {
    QImage image = Blank(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kInk, 2));
    p.setBrush(muted ? QColor(120, 60, 56) : QColor(70, 120, 90));
    p.drawRoundedRect(QRectF(3, 4, w - 6, h - 8), 10, 10);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(244, 246, 250));
    QPolygonF cone;
    cone << QPointF(12, 24) << QPointF(20, 24) << QPointF(30, 15) << QPointF(30, 45) << QPointF(20, 36)
         << QPointF(12, 36);
    p.drawPolygon(cone);
    p.setPen(QPen(QColor(244, 246, 250), 2.5, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    if (muted) {
        p.drawLine(QPointF(35, 23), QPointF(45, 37));
        p.drawLine(QPointF(45, 23), QPointF(35, 37));
    } else {
        p.drawArc(QRectF(26, 20, 12, 20), -50 * 16, 100 * 16);
        p.drawArc(QRectF(26, 14, 20, 32), -50 * 16, 100 * 16);
    }
    return image;
}

// Vertical meter band 0 (silent) to 5 (loudest): lit from the bottom.
QImage Meter(int w, int h, int level) {
    QImage image = Blank(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(70, 80, 96), 1));
    p.setBrush(QColor(18, 22, 30));
    p.drawRoundedRect(QRectF(2.5, 0.5, w - 5, h - 1), 3, 3);
    const int segments = 10;
    const int lit = level * 2;
    const double step = (h - 6) / double(segments);
    for (int s = 0; s < segments; ++s) {
        const QColor on = s < 6 ? QColor(50, 200, 80) : s < 8 ? QColor(240, 200, 40) : QColor(230, 50, 40);
        const double y = h - 3 - (s + 1) * step;
        p.fillRect(QRectF(6, y + 1, w - 12, step - 2), s < lit ? on : on.darker(420));
    }
    return image;
}

QImage TimeButtonBackground(int w, int h) {
    QImage image = Blank(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 0, h);
    fill.setColorAt(0, QColor(90, 108, 144));
    fill.setColorAt(1, QColor(46, 58, 84));
    p.setPen(QPen(kInk, 1));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 4, 4);
    return image;
}

// The confidence monitor: headphones; pressed lit amber, over lighter.
QImage Headphones(int w, int h, int state) {
    QImage image = Blank(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor face = state == 1 ? QColor(196, 136, 40) : state == 2 ? QColor(120, 142, 184) : QColor(82, 100, 136);
    p.setPen(QPen(kInk, 2));
    p.setBrush(face);
    p.drawRoundedRect(QRectF(2, 2, w - 4, h - 4), 12, 12);
    p.setPen(QPen(QColor(244, 246, 250), 3.5, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(13, 11, w - 26, h - 20), 0, 180 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(244, 246, 250));
    p.drawRoundedRect(QRectF(10, h / 2.0 - 2, 9, 16), 3, 3);
    p.drawRoundedRect(QRectF(w - 19, h / 2.0 - 2, 9, 16), 3, 3);
    return image;
}

QImage PlayerIcon(int size) {
    QImage image = Blank(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(30, 40, 60), 3));
    p.setBrush(QColor(64, 86, 130));
    p.drawRoundedRect(QRectF(4, 4, size - 8, size - 8), 12, 12);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(250, 250, 252));
    QPolygonF t;
    t << QPointF(size * 0.36, size * 0.26) << QPointF(size * 0.74, size * 0.5) << QPointF(size * 0.36, size * 0.74);
    p.drawPolygon(t);
    p.setBrush(QColor(240, 176, 60));
    p.drawEllipse(QRectF(size * 0.62, size * 0.62, size * 0.2, size * 0.2));
    return image;
}

QImage Draw(const artwork::PlayerPicture& picture) {
    const QString name = picture.name;
    const int w = picture.width, h = picture.height;
    const bool pressed = name.endsWith("-pressed");
    if (name == "Vindrel_wAnnotator") return MainBackground(w, h);
    if (name.startsWith("Rewind")) return TransportButton(w, h, "rewind", pressed);
    if (name.startsWith("Play-") || name == "Play") return TransportButton(w, h, "play", pressed);
    if (name.startsWith("ff")) return TransportButton(w, h, "ff", pressed);
    if (name == "Speed-control-frame") return SpeedFrame(w, h);
    if (name.startsWith("Annotator-")) return Arrow(w, h, name.endsWith("Up"));
    if (name.startsWith("Minimize")) return TitleButton(w, h, false, pressed);
    if (name.startsWith("Close")) return TitleButton(w, h, true, pressed);
    if (name.startsWith("PlayAll")) return Speaker(w, h, name.endsWith("-over"));
    if (name.startsWith("Meters_Vertical_")) return Meter(w, h, name.right(1).toInt());
    if (name == "timebuttonbg") return TimeButtonBackground(w, h);
    if (name.startsWith("ConfidenceMonitor")) return Headphones(w, h, pressed ? 1 : name.endsWith("-over") ? 2 : 0);
    return QImage();
}

}  // namespace

bool DrawPlayerArtwork(const QString& folder) {
    const QDir dir(QDir(folder).filePath(artwork::kPlayerFolder));
    if (!QDir().mkpath(dir.path())) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(dir.path()));
        return false;
    }
    bool ok = true;
    auto save = [&](const QImage& image, const QString& file) {
        const QString path = dir.filePath(file);
        if (image.isNull() || !image.save(path, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            ok = false;
        }
    };
    for (const artwork::PlayerPicture& picture : artwork::kPlayerPictures) {
        save(Draw(picture), QString(picture.name) + ".png");
    }
    save(PlayerIcon(artwork::kIconSize), artwork::kPlayerIconFile);
    return ok;
}
