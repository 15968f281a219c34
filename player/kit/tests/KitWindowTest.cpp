// Kit windows offscreen, and one kit window on an X display under Xvfb.
#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTest>
#include <cstring>
#include <filesystem>
#include <thread>

#include "CommonLibrary/audioVideo/AudioVideoCorrelator.h"
#include "CommonLibrary/audioVideo/CompressedImage.h"
#include "CommonLibrary/audioVideo/RgbImage.h"
#include "CommonLibrary/audioVideo/Win32AudioVideoPlayer.h"
#include "CommonLibrary/audioVideo/hxv/JpegImageCompressor.h"
#include "platform/audio/null_pcm_output.h"
#include "platform/gui/recording_canvas.h"
#include "platform/proc/process.h"
#include "player/kit/Win32_BasicWindow.h"
#include "player/kit/Win32_ListViewControl.h"
#include "player/kit/chxAnnotationsList.h"
#include "player/kit/Win32_VideoDisplayWindow.h"
#include "player/kit/kit_messages.h"
#include "player/kit/tests/KitTestApp.h"
#include "recorder/engine/video/tests/VideoTestImages.h"
#include "tools/testsupport/wait_until.h"

namespace {

constexpr const char* kSkin = "Graphics\\Vindrel_wAnnotator.png";
constexpr uint32_t kBackgroundRequest = 1044;
// Inside the range for a window's own messages and clear of kBackgroundRequest: 1024 + 7 = 1031,
// with kCustom + 1 left as a number the probe does not answer itself.
constexpr uint32_t kCustom = kit::kUser + 7;

// Writes down what reaches its handler; answers kCustom with 5.
class ProbeWindow : public Win32_BasicWindow {
public:
    explicit ProbeWindow(std::string skin, WindowRect rect = {30, 40, 130, 90})
        : Win32_BasicWindow("Probe", "Probe", rect, nullptr, std::move(skin), kBackgroundRequest) {}
    intptr_t ProcessWindowsMessage(uint32_t message, plat::msg::WParam w, plat::msg::LParam l) override {
        seen.push_back({message, w, l});
        if (message == kCustom) return 5;
        return Win32_BasicWindow::ProcessWindowsMessage(message, w, l);
    }
    struct Seen {
        uint32_t message;
        plat::msg::WParam w;
        plat::msg::LParam l;
    };
    std::vector<Seen> seen;
};

TEST(KitWindow, TakesTheSkinsSizeAndShapeWhateverRectangleItWasGiven) {
    kittest::EnsureApplication();
    ProbeWindow window(kSkin);
    ASSERT_TRUE(window.HasBackgroundImage());
    window.Create(false);
    EXPECT_EQ(window.pos(), QPoint(30, 40));
    // The picture's own size, although the rectangle asks for 100 x 50; of that rectangle the
    // window takes the position, and GetRect keeps returning it unchanged.
    EXPECT_EQ(window.size(), QSize(677, 476));
    EXPECT_EQ(window.GetRect(), (Win32_BasicWindow::WindowRect{30, 40, 130, 90}));
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    // The mask is the window's shape: two opposite corners lie outside it and a point well inside
    // the skin belongs to it, so a plain full rectangle would fail here.
    const QRegion mask = window.mask();
    EXPECT_FALSE(mask.contains(QPoint(0, 0)));
    EXPECT_FALSE(mask.contains(QPoint(676, 475)));
    EXPECT_TRUE(mask.contains(QPoint(338, 300)));
    window.grab().save(kittest::ScreenshotPath("kit-skin-offscreen.png"));

    // Without a skin: the given rectangle, no shape.
    ProbeWindow plain("Graphics\\Missing.png");
    plain.Create(false);
    EXPECT_FALSE(plain.HasBackgroundImage());
    EXPECT_EQ(plain.geometry(), QRect(30, 40, 100, 50));
    EXPECT_TRUE(plain.mask().isEmpty());
}

TEST(KitWindow, BackgroundRequestsDrawThePartOfTheSkinUnderTheRectangle) {
    kittest::EnsureApplication();
    ProbeWindow skinned(kSkin), plain("");
    skinned.Create(false);
    plain.Create(false);
    const plat::gui::Rect under{240, 50, 417, 130};
    plat::gui::RecordingCanvas canvas;
    EXPECT_TRUE(skinned.DrawParentBackground(canvas, under));
    ASSERT_EQ(canvas.calls.size(), 1u);
    EXPECT_EQ(canvas.calls[0].op, "image");
    // The receiving canvas has its origin at the rectangle's corner, so the picture lands at (0,
    // 0) and not at (240, 50).
    EXPECT_EQ(canvas.calls[0].rect, (plat::gui::Rect{0, 0, 417, 130}));
    plat::gui::RecordingCanvas none;
    EXPECT_FALSE(plain.DrawParentBackground(none, under));
    // The same request as a message, with canvas and rectangle passed as addresses of locals; that
    // works with Send because the answer comes back while they still exist. A window without a
    // skin answers 0.
    EXPECT_EQ(plain.Target().Send(kBackgroundRequest, reinterpret_cast<plat::msg::WParam>(&none),
                                  reinterpret_cast<plat::msg::LParam>(&under)),
              0);
    EXPECT_TRUE(none.calls.empty());
}

TEST(KitWindow, MessagesReachTheHandlerOfTheirWindowOnlyAndNotAfterItIsGone) {
    kittest::EnsureApplication();
    auto window = std::make_unique<ProbeWindow>("");
    window->Route(kCustom);
    // Before Create the window is not in the registry: default processing.
    bool handled = true;
    // handled starts as true, so the check that follows shows the procedure itself clears it. The
    // same call succeeds once Create has entered the window in the registry.
    EXPECT_EQ(Win32_BasicWindow::WindowProcedure(window.get(), kCustom, 1, 2, &handled), 0);
    EXPECT_FALSE(handled);
    window->Create(false);
    EXPECT_EQ(Win32_BasicWindow::WindowProcedure(window.get(), kCustom, 1, 2, &handled), 5);
    EXPECT_TRUE(handled);
    // A message the handler answers with 0 gets the default processing.
    Win32_BasicWindow::WindowProcedure(window.get(), kCustom + 1, 0, 0, &handled);
    EXPECT_FALSE(handled);
    QWidget stranger;
    Win32_BasicWindow::WindowProcedure(&stranger, kCustom, 0, 0, &handled);
    EXPECT_FALSE(handled);

    // Posted from another thread, delivered on the GUI thread.
    const plat::msg::TargetId target = window->MessageTarget();
    // The negative x tests the sign: PackPoint(-3, 7) gives 0x0007FFFD, and PointX must read the
    // low half, FFFD, as signed to return -3. The lambda copies the id and so does not touch the
    // window from the other thread.
    std::thread poster([target] { plat::msg::PostMessage(target, kCustom, 101, kit::PackPoint(-3, 7)); });
    poster.join();
    // Posted messages arrive through the event loop, so the wait has to run it each time round.
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        QCoreApplication::processEvents();
        return window->seen.size() >= 2;
    }));
    EXPECT_EQ(window->seen.back().w, 101u);
    EXPECT_EQ(kit::PointX(window->seen.back().l), -3);
    EXPECT_EQ(kit::PointY(window->seen.back().l), 7);

    // The pointer comes as the window messages.
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, QPoint(12, 9));
    bool down = false, up = false;
    for (const auto& s : window->seen) {
        down |= s.message == kit::kLeftButtonDown && kit::PointX(s.l) == 12 && kit::PointY(s.l) == 9;
        up |= s.message == kit::kLeftButtonUp;
    }
    EXPECT_TRUE(down && up);

    window.reset();
    // The id outlives the window it names: posting to it now fails instead of reaching a destroyed
    // object.
    EXPECT_FALSE(plat::msg::PostMessage(target, kCustom, 0, 0));
    EXPECT_TRUE(WindowRegistry::Windows().empty());
}

TEST(KitWindow, InvalidateFromAnotherThreadOnlyQueuesARepaint) {
    kittest::EnsureApplication();
    class Counting : public Win32_VideoDisplayWindow {
    public:
        Counting() : Win32_VideoDisplayWindow(nullptr, "Video Display Wnd", {10, 10, 330, 250}) {}
        void Paint(plat::gui::Canvas& canvas) override {
            ++paints;
            Win32_VideoDisplayWindow::Paint(canvas);  // no player: draws nothing
        }
        // A plain int is enough because painting stays on the GUI thread, the very rule under
        // test.
        int paints = 0;
    } video;
    video.Create();
    EXPECT_EQ(video.size(), QSize(320, 240));
    EXPECT_FALSE(video.windowFlags().testFlag(Qt::FramelessWindowHint));
    // Lets the paints caused by creating the window happen first, so that before is a steady base
    // to compare with.
    QCoreApplication::processEvents();
    const int before = video.paints;
    std::thread frames([&video] { video.Invalidate(); });
    // The join ends the thread before the count is read, and no events run in between, so an extra
    // paint seen there would have come from the other thread.
    frames.join();
    EXPECT_EQ(video.paints, before);  // nothing painted on the caller's thread
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        QCoreApplication::processEvents();
        return video.paints > before;
    }));
    // Left clicks are swallowed; the rest gets the default processing.
    bool handled = false;
    Win32_BasicWindow::WindowProcedure(&video, kit::kLeftButtonDown, 0, kit::PackPoint(5, 5), &handled);
    EXPECT_TRUE(handled);
    Win32_BasicWindow::WindowProcedure(&video, kit::kRightButtonUp, 0, kit::PackPoint(5, 5), &handled);
    EXPECT_FALSE(handled);
}

TEST(KitWindow, TheListShowsPlaceholdersUntilTheOwnerSetsItsRowsAndAsksOnlyForShownRows) {
    kittest::EnsureApplication();
    QWidget parent;
    parent.resize(677, 476);
    Win32_ListViewControl orphan(nullptr, 0, 0, 10, 10);
    EXPECT_FALSE(orphan.Create());
    // The list is a child of parent but lives on the stack. Declared after parent, it is destroyed
    // first and takes itself out; the other way round, parent would delete it as a child.
    Win32_ListViewControl list(&parent, 28, 223, 661, 438);
    ASSERT_TRUE(list.Create());
    parent.show();
    EXPECT_EQ(list.objectName(), "2000");
    EXPECT_EQ(list.ItemCount(), 255);
    EXPECT_EQ(list.model()->data(list.model()->index(254, 0)).toString(), "Item 0");
    EXPECT_EQ(list.columnWidth(0), 80);
    EXPECT_EQ(list.columnWidth(1), 100);
    // The third column gets what is left: the list is 661 - 28 = 633 pixels wide, and the first
    // two take 80 + 100.
    EXPECT_EQ(list.columnWidth(2), 633 - 180);
    const QStringList titles = {"Time", "Speaker", "Event"};
    for (int c = 0; c < 3; ++c) EXPECT_EQ(list.model()->headerData(c, Qt::Horizontal).toString(), titles[c]);
    EXPECT_TRUE(list.showGrid());
    EXPECT_EQ(list.selectionBehavior(), QAbstractItemView::SelectRows);

    // A set, since painting asks for a row once per column and perhaps again; its size is the
    // number of different rows asked for.
    std::set<int> asked;
    list.SetCellText([&](int row, int column) {
        asked.insert(row);
        return std::to_string(row) + ":" + std::to_string(column);
    });
    list.SetItemCount(100000);
    EXPECT_EQ(list.ItemCount(), 100000);
    parent.grab();  // paints the shown rows
    EXPECT_FALSE(asked.empty());
    // The list is 438 - 223 = 215 pixels high and shows few of the 100000 rows, so one that
    // fetched them all would be caught here.
    EXPECT_LT(asked.size(), 100u);
    EXPECT_EQ(list.model()->data(list.model()->index(99999, 2)).toString(), "99999:2");
    list.SetItemCount(3);
    EXPECT_EQ(list.model()->rowCount(), 3);
}

// The annotation list where the player puts it: whether its scroll bar
// shows or not, and whatever is clicked, the hour stays in view; the event
// text is cut at the list's edge.
TEST(KitWindow, TheAnnotationListNeverScrollsSidewaysAndKeepsTheHourInView) {
    kittest::EnsureApplication();
    QWidget parent;
    parent.resize(677, 476);
    chxAnnotationsList list(&parent, 28, 223, 661, 438);
    ASSERT_TRUE(list.Create());
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    // Far wider than the list, so a column sized to its text would pass the edge and make the list
    // scroll sideways.
    const std::string longEvent(400, 'x');
    list.SetCellText([&](int row, int column) {
        if (column == 0) return std::string("11:") + (row < 10 ? "0" : "") + std::to_string(row % 60) + ":00 AM";
        if (column == 1) return std::string("Judge Winterbottom-Castellanos");
        return "Exhibit " + std::to_string(row) + " " + longEvent;
    });
    // Three rows fit without a vertical scroll bar; two hundred need one, and it narrows the
    // viewport the columns must share.
    for (const int rows : {3, 200}) {
        SCOPED_TRACE(rows);
        list.SetItemCount(rows);
        QApplication::processEvents();
        QScrollBar* sideways = list.horizontalScrollBar();
        EXPECT_EQ(sideways->maximum(), 0) << "the columns pass the list's edge";
        const int timeText = list.fontMetrics().horizontalAdvance(QStringLiteral("11:59:00 AM"));
        for (int row : {0, rows / 2, rows - 1}) {
            list.SelectRow(row, true);
            // Read after SelectRow, because the rectangle is in viewport coordinates and changes
            // when the list scrolls to the row.
            const QRect event = list.visualRect(list.model()->index(row, 2));
            // Five pixels inside the right edge of the last column, where a click could tempt a
            // table view to scroll sideways.
            QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(event.right() - 5, event.center().y()));
            QApplication::processEvents();
            EXPECT_EQ(sideways->value(), 0) << "row " << row;
            EXPECT_EQ(list.columnViewportPosition(0), 0) << "row " << row;
            EXPECT_GE(list.columnWidth(0), timeText) << "the hour is cut";
            EXPECT_LE(list.columnViewportPosition(2) + list.columnWidth(2), list.viewport()->width());
        }
    }
    list.SelectRow(100, true);
    parent.grab().save(kittest::ScreenshotPath("kit-annotation-list.png"));
}

// A real X server: the skin's corners show what is below and let its clicks
// through. The probe program does the X side and saves the screenshot.
TEST(KitWindow, UnderXvfbTheCornersShowAndPassClicksToTheWindowBelow) {
    if (!std::filesystem::exists("/usr/bin/xvfb-run") || !std::filesystem::exists("/usr/bin/xdotool")) {
        GTEST_SKIP() << "xvfb-run or xdotool is not installed";
    }
    const std::string screenshot = kittest::ScreenshotPath("kit-skin-xvfb.png").toStdString();
    // An old screenshot would let the final existence check pass without the probe having saved
    // one.
    std::filesystem::remove(screenshot);
    plat::proc::ChildProcess x;
    const bool started = kittest::StartUnderXvfb(x, testsupport::BuildTreeFile(XVFB_PROBE), {screenshot});
    ASSERT_TRUE(started);
    ASSERT_TRUE(x.Wait(120000));
    EXPECT_EQ(x.ExitCode(), 0) << "the probe's reasons are on the test's error output";
    EXPECT_TRUE(std::filesystem::exists(screenshot));
}

}  // namespace

namespace {

// The audio player on a null output whose time moves only when the test
// moves it; one played piece carries a frame of four coloured areas, decoded
// from a JPEG by the video files' decoder as the feeder decodes it.
TEST(KitVideoWindow, PaintsTheNewestPlayedFrameScaledToItsClientAreaInItsColours) {
    kittest::EnsureApplication();
    // Declared before the player, whose output reads it through a captured reference, and atomic
    // since another thread may read it while the test advances it.
    std::atomic<int64_t> now{1000000000};
    Win32AudioVideoPlayer player(40, 40, 10);
    player.setOutput(std::make_unique<plat::audio::NullPcmOutput>([&now] { return now.load(); }));
    std::atomic<int> frames{0};
    player.setVideoFrameCallback([](void* seen) { ++*static_cast<std::atomic<int>*>(seen); }, &frames);
    ASSERT_TRUE(player.startOutputThread());
    constexpr double kStart = 1713809130.0;
    for (uint32_t id = 0; id < 11; ++id) {
        // 480 samples at 16000 per second last 0.03 s, so each chunk starts where the one before
        // ends.
        auto* chunk = new MixedDecodedAudioChunk(480, 16000, 2, "PCM", kStart + id * 0.03);
        chunk->allocateBuffer(true);
        chunk->getTransactionId()->setNumber(id);
        chunk->addComponent(new DecodedAudioChunk(0.5f));
        // The first chunk alone carries a frame; the others go in with a null one, as sound
        // without a picture.
        VideoSegmentFrame* frame = nullptr;
        if (id == 0) {
            const std::vector<uint8_t> jpeg = QuadrantJpeg(64, 48);
            CompressedImage encoded(64, 48, static_cast<uint32_t>(jpeg.size()), "JPEG");
            ASSERT_TRUE(encoded.allocateBuffer());
            std::memcpy(encoded.getData(), jpeg.data(), jpeg.size());
            encoded.setBytesUsed(static_cast<uint32_t>(jpeg.size()));
            JpegImageCompressor decoder(70, 2, JpegImageCompressor::kFlagBgr);
            Image* image = nullptr;
            std::string error;
            ASSERT_TRUE(decoder.decompress(&encoded, &image, &error)) << error;
            frame = new VideoSegmentFrame(image, kStart, 0);
        }
        ASSERT_TRUE(player.playChunk(new AudioChunkWithCorrelatedVideoFrame(chunk, frame), true));
    }
    player.play();
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        // Each round moves the clock by one chunk, 30 ms in nanoseconds, until the piece with the
        // frame has been played and the callback has counted it.
        now += 30000000;
        return frames.load() >= 1;
    }));

    // Built once the frame has been played, so the first Paint already finds it. It takes the
    // player's address and, declared later, is destroyed before it.
    Win32_VideoDisplayWindow video(&player, "Video Display Wnd", {10, 10, 330, 250});
    video.Create();
    plat::gui::RecordingCanvas canvas;
    video.Paint(canvas);
    ASSERT_EQ(canvas.calls.size(), 1u);
    EXPECT_EQ(canvas.calls[0].op, "image");
    // The 64 x 48 frame fills the client area, five times as large both ways.
    EXPECT_EQ(canvas.calls[0].rect, (plat::gui::Rect{0, 0, 320, 240}));
    // The recording canvas shows where the picture goes; the colours need real pixels, so the
    // window is painted again into an image.
    const QImage shown = video.grab().toImage();
    ASSERT_EQ(shown.size(), QSize(320, 240));
    EXPECT_EQ(QuadrantMismatch(320, 240,
                               [&](int x, int y) {
                                   const QColor c = shown.pixelColor(x, y);
                                   return QuadrantRgb{c.red(), c.green(), c.blue()};
                               }),
              "");
    shown.save(kittest::ScreenshotPath("kit-video-window.png"));
}

}  // namespace
