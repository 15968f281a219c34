/*
 * Runs the real artwork tool once into a temporary folder, then loads the PNG files it left and
 * checks their sizes and a few telling pixels. The sizes and most file names come from
 * artwork_sizes.h, so a picture drawn at another size than the header states fails here. Each size
 * is asserted before a pixel is read.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <string>

#include "platform/proc/process.h"
#include "platform/gui/artwork_sizes.h"
#include "tools/testsupport/build_tree.h"
#include "tools/testsupport/temp_dir.h"

namespace {

// A file that is missing or does not decode gives a null image of size 0 x 0, so the size check
// that follows is what reports it.
QImage Load(const std::string& folder, const std::string& name) {
    QImage image;
    image.load(QString::fromStdString(folder + "/" + name));
    return image;
}

TEST(Artwork, TheGeneratorDrawsEveryPictureAtItsSizeWithItsOutsideAreas) {
    testsupport::TempDir dir;
    // Set before the start, because a child gets its environment when it is launched. With the
    // offscreen platform Qt needs no display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    plat::proc::ChildProcess tool;
    ASSERT_TRUE(tool.Start(testsupport::BuildTreeFile(ARTWORK_TOOL), {dir.path()}));
    ASSERT_TRUE(tool.Wait(60000));
    ASSERT_EQ(tool.ExitCode(), 0);

    // Shaped windows: black corners (outside the shape), no black inside.
    const QImage panel = Load(dir.path(), artwork::kPanelFile);
    ASSERT_EQ(panel.size(), QSize(artwork::kPanelWidth, artwork::kPanelHeight));
    // The mask drops the alpha byte, so this compares the colour alone, whatever the pixel's
    // opacity.
    EXPECT_EQ(panel.pixel(0, 0) & 0xFFFFFF, 0u);
    EXPECT_EQ(panel.pixel(artwork::kPanelWidth - 1, artwork::kPanelHeight - 1) & 0xFFFFFF, 0u);
    EXPECT_NE(panel.pixel(artwork::kPanelWidth / 2, 20) & 0xFFFFFF, 0u);
    const QImage status = Load(dir.path(), artwork::kStatusFile);
    ASSERT_EQ(status.size(), QSize(artwork::kStatusWidth, artwork::kStatusHeight));
    EXPECT_EQ(status.pixel(0, 0) & 0xFFFFFF, 0u);
    EXPECT_NE(status.pixel(artwork::kStatusWidth / 2, artwork::kStatusHeight / 2) & 0xFFFFFF, 0u);

    // Meter bands and button faces: transparent around, so the panel shows.
    for (int band = 0; band < artwork::kMeterBands; ++band) {
        const QImage meter = Load(dir.path(), QString::asprintf(artwork::kMeterFileFormat, band).toStdString());
        ASSERT_EQ(meter.size(), QSize(artwork::kMeterWidth, artwork::kMeterHeight)) << band;
        EXPECT_EQ(qAlpha(meter.pixel(0, 0)), 0) << band;
    }
    // Band 0 is all dark, band 5 lit to the right end.
    EXPECT_LT(qGreen(Load(dir.path(), "MeterLevel0.png").pixel(5, 12)), 100);
    // The red sample lies far to the right and the green one above far to the left, so the two
    // tell a lit right end from a dark left end.
    EXPECT_GT(qRed(Load(dir.path(), "MeterLevel5.png").pixel(58, 12)), 150);
    // The empty suffix stands for the plain face, Record.png.
    for (const char* state : {"", "-over", "-pressed", "-grey", "-active", "-activepressed"}) {
        const QImage button = Load(dir.path(), std::string("Record") + state + ".png");
        ASSERT_EQ(button.size(), QSize(artwork::kRecordWidth, artwork::kRecordHeight)) << state;
        EXPECT_EQ(qAlpha(button.pixel(0, 0)), 0) << state;
    }
    EXPECT_EQ(Load(dir.path(), artwork::kIconFile).size(), QSize(artwork::kIconSize, artwork::kIconSize));
}

}  // namespace
