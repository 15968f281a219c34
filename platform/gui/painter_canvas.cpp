/*
 * Carries out the canvas drawing calls on a QPainter, turning the canvas's own colours, rectangles
 * and alignments into Qt's. Methods that change the painter's pen, brush, font or hints save and
 * restore its state around the drawing, so no call affects the next.
 */
#include "platform/gui/painter_canvas.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPolygon>

namespace plat::gui {
namespace {

QColor ToColor(Argb c) { return QColor(c.r, c.g, c.b, c.a); }
QRect ToRect(const Rect& r) { return QRect(r.x, r.y, r.w, r.h); }

// Any value other than Near or Center counts as the far side, right or bottom.
Qt::Alignment ToAlignment(Align horizontal, Align vertical) {
    Qt::Alignment a;
    a |= horizontal == Align::Near ? Qt::AlignLeft : horizontal == Align::Center ? Qt::AlignHCenter : Qt::AlignRight;
    a |= vertical == Align::Near ? Qt::AlignTop : vertical == Align::Center ? Qt::AlignVCenter : Qt::AlignBottom;
    return a;
}

}  // namespace

void PainterCanvas::FillRect(const Rect& rect, Argb color) { painter_->fillRect(ToRect(rect), ToColor(color)); }

void PainterCanvas::DrawRect(const Rect& rect, Argb color, int penWidth) {
    painter_->save();
    // Qt centres the pen on the outline, so a 1-pixel pen round a 10 x 5 rectangle covers 11 x 6
    // pixels.
    painter_->setPen(QPen(ToColor(color), penWidth));
    painter_->setBrush(Qt::NoBrush);
    painter_->drawRect(ToRect(rect));
    painter_->restore();
}

void PainterCanvas::FillPolygon(const std::vector<Point>& points, Argb color) {
    QPolygon polygon;
    for (const Point& p : points) polygon << QPoint(p.x, p.y);
    painter_->save();
    painter_->setRenderHint(QPainter::Antialiasing);
    // Without a pen only the inside is painted; Qt joins the last point to the first itself.
    painter_->setPen(Qt::NoPen);
    painter_->setBrush(ToColor(color));
    painter_->drawPolygon(polygon);
    painter_->restore();
}

void PainterCanvas::DrawImage(const CanvasImage& image, const Rect& dest, const Rect& source) {
    // Only a QtCanvasImage holds a picture Qt can draw; another kind of image, or a null picture,
    // draws nothing.
    const auto* qt = dynamic_cast<const QtCanvasImage*>(&image);
    if (!qt || qt->Image().isNull()) return;
    // An empty source means the whole picture, which is scaled to fill dest.
    const QRect from = source.Empty() ? qt->Image().rect() : ToRect(source);
    painter_->drawImage(ToRect(dest), qt->Image(), from);
}

void PainterCanvas::DrawText(const std::string& text, const Rect& layout, const TextStyle& style) {
    QFont font(QString::fromStdString(style.family));
    font.setStyleHint(QFont::SansSerif);
    // Qt accepts only pixel sizes above 0, so 0 or less becomes 12.
    font.setPixelSize(style.pixelSize > 0 ? style.pixelSize : 12);
    font.setBold(style.bold);
    painter_->save();
    painter_->setRenderHint(QPainter::TextAntialiasing);
    painter_->setFont(font);
    painter_->setPen(ToColor(style.color));
    // A text wider than its rectangle breaks between words, as the pictures'
    // text drawing always did, rather than running off both sides.
    painter_->drawText(ToRect(layout), ToAlignment(style.horizontal, style.vertical) | Qt::TextWordWrap,
                       QString::fromStdString(text));
    painter_->restore();
}

}  // namespace plat::gui
