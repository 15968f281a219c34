// Draws the suite's artwork into a folder at build time: our own pictures,
// at the sizes and with the black (outside the window shape) and transparent
// areas the windows rely on.
//
//   tamberlo-artwork <output folder>
//   tamberlo-artwork --icons <output folder>   the desktop entries' icons
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/gui/artwork_sizes.h"
#include "tools/artwork/desktop_icons.h"
#include "tools/artwork/player_artwork.h"
#include "tools/artwork/selmark_artwork.h"
#include "tools/artwork/utility_artwork.h"

namespace {

// Reports a failure itself and returns it, so the caller only has to combine the results.
bool Save(const QImage& image, const QString& folder, const QString& name) {
    const QString path = QDir(folder).filePath(name);
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// A rounded plate on black: the black corners fall outside the window shape.
QImage Plate(int w, int h, int radius, QColor top, QColor bottom, QColor edge) {
    QImage image(w, h, QImage::Format_ARGB32);
    // The black has to go down first, because only the corners the rounded plate leaves uncovered
    // keep it. The plate and edge colours passed in must not be pure black, or they would count as
    // outside the shape.
    image.fill(Qt::black);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 0, h);
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    QPainterPath path;
    path.addRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), radius, radius);
    p.fillPath(path, fill);
    p.setPen(QPen(edge, 2));
    // No brush has been set, so this strokes the outline only and leaves the gradient visible.
    p.drawPath(path);
    return image;
}

QImage RecorderPanel() {
    using namespace artwork;
    QImage image = Plate(kPanelWidth, kPanelHeight, 18, QColor(236, 238, 244), QColor(196, 202, 216),
                         QColor(90, 100, 130));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Wells for the clock and the meters, lighter than the plate.
    p.setPen(QPen(QColor(150, 158, 180), 1));
    p.setBrush(QColor(246, 247, 250));
    p.drawRoundedRect(QRectF(8, 42, 148, 50), 6, 6);
    // With a 640 x 200 panel this well spans x 196 to 636 and y 40 to 194, leaving 4 pixels at the
    // right and 6 below. It follows the panel constants, while the clock well above is fixed.
    p.drawRoundedRect(QRectF(196, 40, kPanelWidth - 200, kPanelHeight - 46), 8, 8);
    return image;
}

QImage StatusBox() {
    using namespace artwork;
    return Plate(kStatusWidth, kStatusHeight, 10, QColor(232, 232, 236), QColor(170, 172, 180),
                 QColor(100, 100, 110));
}

// Meter band i of six: a bar lit from the left up to its level, green to red.
QImage MeterBand(int band) {
    using namespace artwork;
    QImage image(kMeterWidth, kMeterHeight, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(60, 60, 70), 1));
    p.setBrush(QColor(30, 34, 40));
    p.drawRoundedRect(QRectF(0.5, 4.5, kMeterWidth - 1, kMeterHeight - 9), 3, 3);
    const int segments = 10;
    // Each band lights two more segments: band 3 lights six, all green, band 4 adds the two yellow
    // ones and band 5 the two red ones.
    const int lit = band == 0 ? 0 : band * 2;
    for (int s = 0; s < segments; ++s) {
        QColor on = s < 6 ? QColor(40, 200, 60) : s < 8 ? QColor(240, 200, 30) : QColor(230, 40, 30);
        QColor off = on.darker(400);
        // Unlit segments keep their own hue at a quarter of the brightness. The last one starts at
        // 3 + 9 * 5.9 = 56.1 and ends at 60.7, inside the 64-pixel frame.
        p.fillRect(QRectF(3 + s * 5.9, 7, 4.6, kMeterHeight - 14), s < lit ? on : off);
    }
    return image;
}

// The record button: a round button with a dot; transparent outside.
// The record face (a round dot, "REC") or, for the active pictures shown
// while recording, the stop face (a square, "STOP").
QImage RecordButton(QColor face, QColor dot, bool pressed, bool stop = false) {
    using namespace artwork;
    QImage image(kRecordWidth, kRecordHeight, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF body(2, 2, kRecordWidth - 4, kRecordHeight - 4);
    QLinearGradient fill(0, 0, 0, kRecordHeight);
    // Released, the face runs from light at the top to dark at the bottom; pressed, the darker end
    // is at the top, which makes it look sunken.
    fill.setColorAt(0, pressed ? face.darker(130) : face.lighter(115));
    fill.setColorAt(1, pressed ? face : face.darker(125));
    p.setPen(QPen(face.darker(200), 2));
    p.setBrush(fill);
    // The radius is half the body's height, (48 - 4) / 2 = 22, so both ends are half circles.
    p.drawRoundedRect(body, kRecordHeight / 2 - 2, kRecordHeight / 2 - 2);
    const int d = kRecordHeight - 20;
    // The sign and the text move together by one pixel when pressed, while the body stays put.
    const QPointF shift = pressed ? QPointF(1, 1) : QPointF(0, 0);
    p.setPen(QPen(dot.darker(160), 1));
    p.setBrush(dot);
    // With d = 28 the square is 24 wide from (20, 12) and the circle 28 wide from (18, 10). Both
    // are centred on (32, 24), so switching faces does not make the sign jump.
    if (stop)
        p.drawRect(QRectF(20, 12, d - 4, d - 4).translated(shift));
    else
        p.drawEllipse(QRectF(18, 10, d, d).translated(shift));
    QFont font("DejaVu Sans");
    font.setPixelSize(18);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(30, 30, 40));
    // The text box starts 8 pixels after the circle, at x 54, and is 86 wide, ending at 140.
    p.drawText(QRectF(18 + d + 8, 0, kRecordWidth - d - 30, kRecordHeight).translated(shift),
               Qt::AlignVCenter | Qt::AlignLeft, stop ? "STOP" : "REC");
    return image;
}

// Shares its tile and dot colours and the dot's proportions with the tamberlo-recorder desktop
// icon, so a change to either has to be made in both to keep them alike.
QImage ProgramIcon() {
    using namespace artwork;
    QImage image(kIconSize, kIconSize, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 50, 90), 3));
    p.setBrush(QColor(70, 90, 160));
    p.drawRoundedRect(QRectF(4, 4, kIconSize - 8, kIconSize - 8), 10, 10);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(225, 40, 35));
    p.drawEllipse(QRectF(kIconSize * 0.28, kIconSize * 0.28, kIconSize * 0.44, kIconSize * 0.44));
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    // The count is tested first, so argv[1] is only read when it is there.
    const bool icons = argc == 3 && std::string(argv[1]) == "--icons";
    if (argc != 2 && !icons) {
        std::fprintf(stderr, "usage: %s [--icons] <output folder>\n", argv[0]);
        return 2;
    }
    // Must come before the QGuiApplication, which picks its platform plugin when constructed. The
    // offscreen one needs no display, and the last argument replaces any value already set. The
    // application object itself is needed for the fonts used in RecordButton.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    // The folder is the last argument in both forms of the command.
    const QString folder = QString::fromLocal8Bit(argv[argc - 1]);
    // Icon mode ends here and draws none of the window pictures; DrawDesktopIcons creates the
    // folder itself.
    if (icons) return DrawDesktopIcons(folder) ? 0 : 1;
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    bool ok = Save(RecorderPanel(), folder, artwork::kPanelFile);
    // The call stands to the left of && here and below, so it still runs after an earlier failure.
    // Swapping the sides would skip the remaining pictures once ok is false.
    ok = Save(StatusBox(), folder, artwork::kStatusFile) && ok;
    for (int band = 0; band < artwork::kMeterBands; ++band) {
        ok = Save(MeterBand(band), folder, QString::asprintf(artwork::kMeterFileFormat, band)) && ok;
    }
    const QColor grey(200, 200, 205), red(220, 40, 35), dim(150, 150, 150), amber(250, 200, 80);
    ok = Save(RecordButton(grey, red, false), folder, "Record.png") && ok;
    ok = Save(RecordButton(grey.lighter(110), red.lighter(120), false), folder, "Record-over.png") && ok;
    ok = Save(RecordButton(grey, red, true), folder, "Record-pressed.png") && ok;
    ok = Save(RecordButton(QColor(215, 215, 215), dim, false), folder, "Record-grey.png") && ok;
    // The two active pictures take the amber face and the stop sign; the four before them show the
    // record dot.
    ok = Save(RecordButton(amber, red, false, true), folder, "Record-active.png") && ok;
    ok = Save(RecordButton(amber, red, true, true), folder, "Record-activepressed.png") && ok;
    ok = Save(ProgramIcon(), folder, artwork::kIconFile) && ok;
    ok = DrawPlayerArtwork(folder) && ok;
    ok = DrawUtilityArtwork(folder) && ok;
    ok = DrawSelmarkArtwork(folder) && ok;
    // Exit status 1 means at least one picture failed, though the others may have been written; 2
    // is kept for wrong usage.
    return ok ? 0 : 1;
}
