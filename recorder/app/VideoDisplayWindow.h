#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "CommonLibrary/IAmLoggable.h"
#include "platform/gui/controls/chxDockWnd.h"
#include "recorder/app/CQGdiplusImageElement.h"
#include "recorder/engine/video/VirtualRecorderVideoPath.h"

// The live camera picture beside the main window: a dock window that draws
// the current frame scaled to fit, with up to three time lines (live, audio
// and video time) in a 46-pixel strip at the bottom. It only shows frames.
//
// Frames and the audio time arrive on the recorders' threads (as the video
// path's display sink, or through SetLive...Image); the frame lock keeps a
// frame from changing while it is drawn; painting runs on the GUI thread.
// Frames closer than 0.05 s to the last one taken through the sink are
// dropped there.
class VideoDisplayWindow : public plat::gui::chxDockWnd, public IAmLoggable, public VideoDisplaySink {
public:
    static constexpr int kStripHeight = 46;
    static constexpr double kMinimumFrameInterval = 0.05;

    // owner: the main window (followed, and told of resizes by layoutMessage
    // posted to ownerTarget).
    VideoDisplayWindow(QWidget* owner, int effectIntervalMs = 100, uint32_t layoutMessage = 0x543,
                       plat::msg::TargetId ownerTarget = plat::msg::kNoTarget);

    // Any thread. A frame with the current frame's time is ignored.
    void SetLiveBitmapImage(const uint8_t* pixels, uint32_t length, double epochTime, const BITMAPINFOHEADER& info);
    void SetLiveJpegImage(const uint8_t* data, uint32_t length, double epochTime);
    void SetAudioTimestamp(double utcSeconds) { audioTime_.store(utcSeconds); }
    void SetAudioTimestampOverlay(bool on);
    void SetVideoTimestampOverlay(bool on);
    bool IsAudioTimestampOverlayOn() const { return audioOverlay_.load(); }
    bool IsVideoTimestampOverlayOn() const { return videoOverlay_.load(); }

    // The video path's sink: converted 32-bit frames, at most one per 0.05 s.
    void DisplayCapturedImage(const uint8_t* image, uint32_t size, double frameTime,
                              const BITMAPINFOHEADER& format) override;
    void DisplayQueuedImage(const uint8_t*, uint32_t, double) override {}

    // Where a w x h frame goes in a W x H client area.
    static plat::gui::Rect ScaleToFit(int W, int H, int w, int h);
    struct OverlayLine {
        plat::gui::Rect band;
        std::string text;
    };
    // The lines shown in the strip for the switches and times.
    static std::vector<OverlayLine> OverlayLines(const plat::gui::Rect& strip, bool audioOn, bool videoOn,
                                                 double liveTime, double audioTime, double videoTime);

    // Draws the frame (under the frame lock) and the overlay; what paint does.
    void DrawAll(plat::gui::Canvas& canvas, const plat::gui::Rect& client, double liveTime);
    uint64_t FramesShown() const { return framesShown_.load(); }
    int DrawLogCountdown() const { return drawLogCountdown_.load(); }
    double GetCurrentFrameTime();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool DrawLiveImage(plat::gui::Canvas& canvas, const plat::gui::Rect& client);
    void RequestRepaint();
    void CountDrawLog();

    plat::msg::TargetId ownerTarget_;
    uint32_t layoutMessage_;
    std::recursive_mutex frameLock_;
    CQGdiplusImageElement frame_;
    std::atomic<double> audioTime_{0.0};
    std::atomic<bool> audioOverlay_{false}, videoOverlay_{false};
    double videoTime_ = 0.0;
    plat::gui::Rect strip_;
    std::atomic<int> drawLogCountdown_{3};
    std::atomic<uint64_t> framesShown_{0};
    std::atomic<bool> repaintPending_{false};
    double lastSinkFrame_ = 0.0;  // video thread only
};
