// This test program carries the player's pictures behind its own file, put
// there by the same build step as the player's.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <vector>

#include "platform/gui/painter_canvas.h"
#include "platform/gui/image_utilities.h"
#include "player/kit/KelVorakResourceArchive.h"
#include "player/kit/kit_images.h"
#include "player/kit/tests/KitTestApp.h"
#include "platform/gui/artwork_sizes.h"
#include "tools/testsupport/temp_dir.h"

namespace {

std::string ArchiveName(const artwork::PlayerPicture& p) { return std::string("Graphics\\") + p.name + ".png"; }

QImage Decoded(const std::string& name) {
    const auto picture = LoadArchiveImage(name);
    const auto* qt = dynamic_cast<const plat::gui::QtCanvasImage*>(picture.get());
    return qt ? qt->Image() : QImage();
}

TEST(OwnArchive, CarriesThe26PicturesAsDrawnEachDecodingToItsSize) {
    kittest::EnsureApplication();
    KelVorakResourceArchive* archive = KelVorakResourceArchiveSingleton::getInstance();
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(archive, KelVorakResourceArchiveSingleton::getInstance());
    EXPECT_EQ(archive->entryCount(), 26u);
    const std::string drawn = testsupport::BuildTreeFile(PLAYER_GRAPHICS);
    for (const artwork::PlayerPicture& p : artwork::kPlayerPictures) {
        SCOPED_TRACE(p.name);
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(archive->getResource(ArchiveName(p), &bytes));
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
                  testsupport::ReadWholeFile(drawn + "/" + p.name + ".png"));
        const QImage image = Decoded(ArchiveName(p));
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), QSize(p.width, p.height));
        EXPECT_TRUE(image.hasAlphaChannel());
    }
    EXPECT_TRUE(Decoded("Graphics\\Nothing.png").isNull());
}

// The main skin: transparent corners outside the window's shape, and every
// place the main window puts a control inside it.
TEST(OwnArchive, TheMainSkinShapesTheWindowAroundItsControls) {
    kittest::EnsureApplication();
    const QImage skin = Decoded("Graphics\\Vindrel_wAnnotator.png");
    ASSERT_EQ(skin.size(), QSize(677, 476));
    QRegion shape;
    ASSERT_TRUE(plat::gui::CreateRegionFromImage(&shape, skin));
    for (QPoint corner : {QPoint(0, 0), QPoint(676, 0), QPoint(0, 475), QPoint(676, 475)}) {
        EXPECT_EQ(qAlpha(skin.pixel(corner)), 0) << corner.x() << "," << corner.y();
        EXPECT_FALSE(shape.contains(corner));
    }
    const std::vector<QRect> controls = {
        {20, 168, 120, 40},       // rewind, play, fast forward
        {135, 168, 85, 30},       // speed text and button, confidence monitor
        {627, 10, 45, 20},        // minimise and close
        {240, 50, 417, 130},      // time line
        {340, 60, 188, 34},       // its clock
        {24, 50, 186, 100},       // channel strip
        {28, 223, 633, 215},      // annotation list
        {28, 440, 633, 26},       // time display and entry fields
    };
    for (const QRect& r : controls) {
        EXPECT_EQ(shape.intersected(r), QRegion(r)) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
    }
}

// A sheet of every picture on a checkerboard (which shows through the
// transparent parts), each with its name, for a person to look at.
TEST(OwnArchive, ContactSheetOfThePictures) {
    kittest::EnsureApplication();
    const int cell = 150, columns = 6;
    const int rows = (artwork::kPlayerPictureCount - 1 + columns - 1) / columns;
    QImage sheet(700 + columns * cell, std::max(500, rows * cell) + 20, QImage::Format_ARGB32);
    QPainter p(&sheet);
    for (int y = 0; y < sheet.height(); y += 10) {
        for (int x = 0; x < sheet.width(); x += 10) {
            p.fillRect(x, y, 10, 10, ((x + y) / 10) % 2 ? QColor(205, 205, 205) : QColor(245, 245, 245));
        }
    }
    QFont font("DejaVu Sans");
    font.setPixelSize(11);
    p.setFont(font);
    p.setPen(QColor(20, 20, 20));
    int index = 0;
    for (const artwork::PlayerPicture& picture : artwork::kPlayerPictures) {
        const QImage image = Decoded(ArchiveName(picture));
        ASSERT_FALSE(image.isNull()) << picture.name;
        if (image.width() > cell) {
            p.drawImage(10, 10, image);
            p.drawText(10, 500, QString(picture.name) + QString(" %1x%2").arg(image.width()).arg(image.height()));
            continue;
        }
        const int x = 700 + (index % columns) * cell, y = 10 + (index / columns) * cell;
        p.drawImage(x + (cell - image.width()) / 2, y + (cell - 30 - image.height()) / 2, image);
        p.drawText(QRect(x, y + cell - 30, cell, 30), Qt::AlignCenter | Qt::TextWordWrap,
                   QString(picture.name) + QString(" %1x%2").arg(image.width()).arg(image.height()));
        ++index;
    }
    p.end();
    EXPECT_TRUE(sheet.save(kittest::ScreenshotPath("kit-contact-sheet.png")));
}

}  // namespace
