/*
 * Feeds levels and mouse events to the two meter controls without any window and checks what they
 * compute, draw and report. Levels choose one of six pictures by band; a recording canvas turns
 * drawing into a list of calls whose coordinates can be compared. Dragging the thumb ends in a
 * release callback that carries the channel and a percentage. The horizontal meter smooths its
 * level and the vertical one does not, so they are tested with separate tables of numbers.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/gui/controls/HorizontalMeteredChannel.h"
#include "platform/gui/controls/VerticalMeteredChannel.h"
#include "platform/gui/controls/tests/test_app.h"
#include "platform/gui/recording_canvas.h"

namespace {

using namespace plat::gui;

// One picture for each band from 0 to 5, all 64 x 24, so the centring sums below hold for
// whichever band is chosen.
std::vector<HorizontalMeteredChannel::Picture> SixPictures() {
    std::vector<HorizontalMeteredChannel::Picture> p;
    for (int i = 0; i < 6; ++i) p.push_back(std::make_shared<SizedPicture>(64, 24));
    return p;
}

// A laid-out horizontal meter that counts its repaint requests and collects its releases. The
// callbacks hold this, so a Meter has to stay where it was constructed.
struct Meter {
    Meter() {
        meter.Create(200, 3, SixPictures(), nullptr,
                     [this](int channel, int percent) { released.push_back({channel, percent}); },
                     [this] { ++repaints; });
        meter.Layout({0, 0, 100, 30});
    }
    HorizontalMeteredChannel meter;
    int repaints = 0;
    std::vector<std::pair<int, int>> released;
};

// Each row: the inputs in order from a silent meter, then the smoothed level
// and the band after the last one.
TEST(HorizontalMeter, SmoothingAndBandsForATableOfLevels) {
    // A new level is the mean of the old one and the input after limiting it to 0..100. For {50,
    // 52} that is (0 + 50) / 2 = 25, then (25 + 52) / 2 = 38.5.
    struct Case {
        std::vector<double> inputs;
        double level;
        int band;
    } cases[] = {
        {{100}, 50, 2},
        {{100, 100}, 75, 3},
        {{100, 100, 100}, 87.5, 4},
        {{100, 100, 100, 100}, 93.75, 5},
        {{250}, 50, 2},                 // above 100 counts as 100
        {{80, 0}, 20, 1},               // 0 halves: 40 -> 20
        {{80, -5}, 20, 1},              // negative as 0
        {{6}, 3, 0},                    // at 3 exactly: band 0
        {{8}, 4, 1},
        {{0}, 0, 0},                    // stays 0, first picture chosen
        {{100, 100, 0, 0, 0, 0}, 75.0 / 16, 1},
        {{50, 52}, 38.5, 2},
        {{100, 100, 30}, 52.5, 3},
    };
    for (const auto& c : cases) {
        // Smoothing carries over from call to call, so each row needs a fresh meter.
        Meter m;
        for (double x : c.inputs) m.meter.SetLevel(x);
        EXPECT_DOUBLE_EQ(m.meter.GetLevel(), c.level) << c.inputs.size() << " inputs, first " << c.inputs[0];
        EXPECT_EQ(m.meter.GetCurrentBand(), c.band) << "level " << c.level;
    }
}

TEST(HorizontalMeter, RepaintsOnlyWhenThePictureChanges) {
    Meter m;
    m.meter.SetLevel(100);  // 50, band 2
    EXPECT_EQ(m.repaints, 1);
    m.meter.SetLevel(60);   // 55, band 3
    m.meter.SetLevel(55);   // 55, band 3
    m.meter.SetLevel(55);
    // One repaint for reaching band 2 and one for band 3; the later calls leave the band alone and
    // ask for none.
    EXPECT_EQ(m.repaints, 2);
}

TEST(HorizontalMeter, DrawsThePictureCentredAndTheThumbWhenShown) {
    Meter m;
    m.meter.SetLevel(100);
    RecordingCanvas canvas;
    m.meter.Draw(canvas, {0, 0, 100, 30}, {0, 0, 100, 30});
    ASSERT_EQ(canvas.calls.size(), 2u);  // background fill, picture
    EXPECT_EQ(canvas.calls[1].op, "image");
    // Centred in 100 x 30: (100 - 64) / 2 = 18 and (30 - 24) / 2 = 3.
    EXPECT_EQ(canvas.calls[1].rect, (Rect{18, 3, 64, 24}));

    m.meter.ShowGainControl(true);
    m.meter.SetDrawBorder(true);
    // Cleared so that the indexes below count from the second drawing, whose background and
    // picture are again calls 0 and 1.
    canvas.calls.clear();
    m.meter.Draw(canvas, {0, 0, 100, 30}, {0, 0, 100, 30});
    ASSERT_EQ(canvas.calls.size(), 7u);
    // Thumb x = (30 / 3) / 2 = 5, size 10: outer triangle, inner, bar.
    EXPECT_EQ(canvas.calls[2].points, (std::vector<Point>{{10, 18}, {3, 30}, {17, 30}}));
    EXPECT_EQ(canvas.calls[3].points, (std::vector<Point>{{10, 20}, {5, 30}, {15, 30}}));
    EXPECT_EQ(canvas.calls[4].rect, (Rect{8, 0, 4, 30}));
    EXPECT_EQ(canvas.calls[5].rect, (Rect{0, 0, 99, 29}));
}

TEST(HorizontalMeter, ThumbDragPostsThePositionOnReleaseInside) {
    Meter m;
    m.meter.SetLevel(100);
    RecordingCanvas canvas;
    m.meter.Draw(canvas, {0, 0, 100, 30}, {0, 0, 100, 30});  // picture spans x 18..82

    // Hidden gain control: the mouse does nothing.
    m.meter.MouseDown(20, 10);
    m.meter.MouseMove(60, 10);
    m.meter.MouseUp(60, 10);
    EXPECT_FALSE(m.meter.IsDragging());
    EXPECT_EQ(m.meter.GetThumbX(), 5);
    EXPECT_TRUE(m.released.empty());

    m.meter.ShowGainControl(true);
    m.meter.MouseDown(20, 10);
    EXPECT_TRUE(m.meter.IsDragging());
    EXPECT_TRUE(m.meter.MouseMove(50, 10));
    // The thumb is centred on the mouse: 50 less half its size of 10 is 45.
    EXPECT_EQ(m.meter.GetThumbX(), 45);
    m.meter.MouseMove(500, 10);  // limited to the picture's right edge
    // The picture ends at 18 + 64 = 82, and half a thumb less is 77.
    EXPECT_EQ(m.meter.GetThumbX(), 77);
    m.meter.MouseUp(90, 10);
    ASSERT_EQ(m.released.size(), 1u);
    // With the thumb's centre on the picture's right edge the position reads 100 percent. The
    // release at x 90 is still inside the channel, which is 100 wide.
    EXPECT_EQ(m.released[0], (std::pair<int, int>{3, 100}));
    EXPECT_FALSE(m.meter.IsDragging());

    // Released outside: nothing posted, the drag still ends.
    m.meter.MouseDown(20, 10);
    m.meter.MouseMove(18, 10);
    m.meter.MouseUp(150, 10);
    EXPECT_EQ(m.released.size(), 1u);
    EXPECT_FALSE(m.meter.IsDragging());
}

TEST(VerticalMeter, LevelUnsmoothedAndGainFromTheThumb) {
    VerticalMeteredChannel meter;
    std::vector<std::pair<int, int>> released;
    meter.Create(300, 1, SixPictures(), nullptr, [&](int c, int p) { released.push_back({c, p}); }, nullptr);
    meter.Layout({0, 0, 30, 107});
    EXPECT_EQ(meter.GetMeterRect(), (Rect{10, 1, 20, 107}));
    meter.SetLevel(140);
    EXPECT_EQ(meter.GetLevel(), 100);
    EXPECT_EQ(meter.GetCurrentBand(), 5);
    // Smoothing would have given (100 + 30) / 2 = 65 here; the vertical meter takes 30 as it is.
    meter.SetLevel(30);
    EXPECT_EQ(meter.GetCurrentBand(), 2);

    meter.MouseDown(15, 50);
    meter.MouseMove(15, 1);  // the top: full gain
    EXPECT_FLOAT_EQ(meter.GetGainValue(), 2.0f);
    meter.MouseMove(15, 500);  // limited to bottom - 7
    // The meter rectangle ends at 1 + 107 = 108, so the lowest thumb position is 108 - 7 = 101.
    EXPECT_EQ(meter.GetThumbY(), 101);
    EXPECT_FLOAT_EQ(meter.GetGainValue(), 0.0f);
    meter.MouseUp(15, 60);
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0].first, 1);
    // 101 / 107 * 100 is about 94.4, which leaves 5.6, cut to 5. The thumb position decides this,
    // not the release at y 60, and the percentage is on another scale than the gain, which is 0
    // here.
    EXPECT_EQ(released[0].second, 5);  // 100 - 101 / 107 * 100
}

}  // namespace
