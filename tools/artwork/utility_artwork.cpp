/*
 * Paints a logo card and the two faces of a button in memory and writes them as PNG files.
 * DrawUtilityArtwork is the entry; each painting function returns a finished image, which
 * SavePicture writes under a name from artwork_sizes.h. The image sizes come from that header too,
 * while most offsets inside the pictures are fixed pixels.
 */
#include "tools/artwork/utility_artwork.h"

#include <QDir>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

#include "platform/gui/artwork_sizes.h"

namespace {

bool SavePicture(const QImage& image, const QString& folder, const char* name) {
    const QString path = QDir(folder).filePath(name);
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// A microphone over a sound wave and the suite's name, on a deep blue card.
QImage HestlerLogo() {
    using namespace artwork;
    const int w = kHestlerLogoWidth, h = kHestlerLogoHeight;
    QImage image(w, h, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels; without this fill the corners outside the rounded card
    // would show them.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient card(0, 0, 0, h);
    card.setColorAt(0, QColor(38, 60, 120));
    card.setColorAt(1, QColor(18, 28, 64));
    QPainterPath shape;
    shape.addRoundedRect(QRectF(1, 1, w - 2, h - 2), 14, 14);
    p.fillPath(shape, card);
    // The wave.
    p.setPen(QPen(QColor(110, 170, 250), 4, Qt::SolidLine, Qt::RoundCap));
    // All of the wave and the microphone hang on this height, two fifths down, which leaves the
    // lower part for the two lines of text.
    const int mid = h * 2 / 5;
    const int heights[] = {10, 24, 44, 30, 60, 36, 20, 48, 26, 12};
    // Each turn draws one bar on either side, and the right side takes the heights backwards, so
    // the wave is a mirror image. The height 10 stands at w / 2 - 150 (i = 0) and again at w / 2 +
    // 150 (i = 9). The bars come no nearer than 42 to the centre, which leaves room for the
    // microphone's holder, 28 wide to each side.
    for (int i = 0; i < 10; ++i) {
        const int x = w / 2 - 150 + i * 12;
        p.drawLine(x, mid - heights[i] / 2, x, mid + heights[i] / 2);
        const int x2 = w / 2 + 42 + i * 12;
        p.drawLine(x2, mid - heights[9 - i] / 2, x2, mid + heights[9 - i] / 2);
    }
    // The microphone.
    p.setPen(QPen(QColor(235, 235, 240), 5));
    p.setBrush(QColor(220, 40, 35));
    p.drawRoundedRect(QRectF(w / 2 - 16, mid - 46, 32, 62), 16, 16);
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock: this
    // one runs from 200 to 340 degrees, the lower bowl. Its lowest point is mid - 20 + 52 = mid +
    // 32, where the stem begins.
    p.drawArc(QRectF(w / 2 - 28, mid - 20, 56, 52), 200 * 16, 140 * 16);
    p.drawLine(w / 2, mid + 32, w / 2, mid + 46);
    p.drawLine(w / 2 - 16, mid + 46, w / 2 + 16, mid + 46);
    QFont font("Sans");
    font.setPixelSize(34);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(245, 245, 250));
    p.drawText(QRectF(0, h - 82, w, 44), Qt::AlignCenter, "Tamberlo");
    font.setPixelSize(16);
    font.setBold(false);
    // The painter keeps its own copy of the font, so the new size and weight count only after this
    // call.
    p.setFont(font);
    p.setPen(QColor(180, 200, 235));
    p.drawText(QRectF(0, h - 42, w, 26), Qt::AlignCenter, "Hearing and deposition recording");
    return image;
}

// A rounded face with a soft gradient; the pressed face is darker and
// lit from below. Transparent corners.
QImage HestlerButton(bool pressed) {
    using namespace artwork;
    const int w = kHestlerButtonWidth, h = kHestlerButtonHeight;
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 0, h);
    fill.setColorAt(0, pressed ? QColor(170, 185, 215) : QColor(245, 247, 252));
    fill.setColorAt(1, pressed ? QColor(210, 220, 240) : QColor(200, 210, 232));
    QPainterPath path;
    // The outline is 2 wide and centred on this path, so it covers 0.5 to 2.5 from the edge and is
    // not cut off by the image.
    path.addRoundedRect(QRectF(1.5, 1.5, w - 3, h - 3), 10, 10);
    p.fillPath(path, fill);
    p.setPen(QPen(QColor(60, 80, 130), 2));
    p.drawPath(path);
    return image;
}

}  // namespace

bool DrawUtilityArtwork(const QString& folder) {
    bool ok = SavePicture(HestlerLogo(), folder, artwork::kHestlerLogoFile);
    // The call comes before && so that one failed picture does not keep the next from being
    // written.
    ok = SavePicture(HestlerButton(false), folder, artwork::kHestlerButtonFile) && ok;
    ok = SavePicture(HestlerButton(true), folder, artwork::kHestlerButtonPressedFile) && ok;
    return ok;
}
