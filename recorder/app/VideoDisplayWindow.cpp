/*
 * Holds the latest video frame and paints it with time lines over it. Bitmap and JPEG frames are
 * stored under the frame lock, and a frame that was taken queues a repaint on the GUI thread. The
 * paint event draws whichever frame is held by then, so several frames may arrive for one paint.
 * The overlay switches and the audio time are atomics, read at paint time without the lock.
 */
#include "recorder/app/VideoDisplayWindow.h"

#include <QMetaObject>
#include <QPainter>
#include <QPointer>

#include "platform/fmt/c_format.h"
#include "platform/time/engine_clock.h"
#include "platform/gui/painter_canvas.h"

namespace {
double NowSeconds() { return plat::SystemClock().WallSeconds(); }
}  // namespace

VideoDisplayWindow::VideoDisplayWindow(QWidget* owner, int, uint32_t layoutMessage, plat::msg::TargetId ownerTarget)
    : chxDockWnd(owner), IAmLoggable("Video Display Window"), ownerTarget_(ownerTarget), layoutMessage_(layoutMessage) {
    setObjectName("videoDisplay");
    setWindowTitle("Live Video");
    // Qt leaves the background alone with this set, so DrawAll has to fill the whole client area
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    frame_.Allocate(100000);
    resize(320, 240);
}

void VideoDisplayWindow::SetLiveBitmapImage(const uint8_t* pixels, uint32_t length, double epochTime,
                                            const BITMAPINFOHEADER& info) {
    bool set = false;
    {
        std::lock_guard<std::recursive_mutex> lock(frameLock_);
        // An equal time means the frame already held. The length test lets the first frame in even
        // when its time equals that of the empty element.
        if (epochTime != frame_.GetEpochTime() || frame_.GetLength() == 0) {
            // A bitmap header has a negative height for top-down rows, so -480 is passed on as
            // 480.
            set = frame_.SetFromBitmap(pixels, length, 0, 0, epochTime, std::abs(info.biWidth),
                                       std::abs(info.biHeight));
        }
    }
    // Arriving bitmaps use up the draw log as well as draws do. From 3, a bitmap leaves 2, a
    // logged draw 1, the next bitmap 0, and the draw after that logs nothing.
    CountDrawLog();
    if (set) {
        ++framesShown_;
        RequestRepaint();
    }
}

void VideoDisplayWindow::SetLiveJpegImage(const uint8_t* data, uint32_t length, double epochTime) {
    bool set = false;
    {
        std::lock_guard<std::recursive_mutex> lock(frameLock_);
        if (epochTime != frame_.GetEpochTime() || frame_.GetLength() == 0) {
            set = frame_.SetFromJpeg(data, length, 0, 0, epochTime);
        }
    }
    if (set) {
        ++framesShown_;
        RequestRepaint();
    }
}

void VideoDisplayWindow::DisplayCapturedImage(const uint8_t* image, uint32_t size, double frameTime,
                                              const BITMAPINFOHEADER& format) {
    // After a frame at 10.00, one at 10.03 is dropped and one at 10.06 is taken. A time earlier
    // than the last one passes, so a clock set back does not freeze the picture; 0.0 means no
    // frame yet.
    if (lastSinkFrame_ != 0.0 && frameTime - lastSinkFrame_ < kMinimumFrameInterval && frameTime >= lastSinkFrame_)
        return;
    lastSinkFrame_ = frameTime;
    SetLiveBitmapImage(image, size, frameTime, format);
}

void VideoDisplayWindow::SetAudioTimestampOverlay(bool on) {
    audioOverlay_ = on;
    RequestRepaint();
}

void VideoDisplayWindow::SetVideoTimestampOverlay(bool on) {
    videoOverlay_ = on;
    RequestRepaint();
}

void VideoDisplayWindow::RequestRepaint() {
    // One queued repaint at a time, whatever the frame rate.
    if (repaintPending_.exchange(true)) return;
    QPointer<VideoDisplayWindow> self(this);
    // Callers may be on a recorder's thread, and update() belongs to the GUI thread, so the call
    // is queued over to it.
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self) return;
            // Cleared before update(), so a frame arriving from here on can queue the next
            // repaint.
            self->repaintPending_ = false;
            self->update();
        },
        Qt::QueuedConnection);
}

void VideoDisplayWindow::CountDrawLog() {
    int n = drawLogCountdown_.load();
    // A failed exchange reloads n, so threads counting at once each take their own step and the
    // count stops at 0.
    while (n > 0 && !drawLogCountdown_.compare_exchange_weak(n, n - 1)) {
    }
}

double VideoDisplayWindow::GetCurrentFrameTime() {
    std::lock_guard<std::recursive_mutex> lock(frameLock_);
    return frame_.GetEpochTime();
}

// A client wider than high is filled in height, otherwise in width, and the picture is centred
// along the other side. A 200 x 100 frame in 500 x 200 becomes 400 x 200 at x = 50; in 200 x 500
// it becomes 200 x 100 at y = 200.
plat::gui::Rect VideoDisplayWindow::ScaleToFit(int W, int H, int w, int h) {
    if (W <= 1 || H <= 1 || w <= 1 || h <= 1) return {0, 0, W, H};
    const double aspect = static_cast<double>(w) / h;
    if (W > H) {
        const int drawWidth = static_cast<int>(aspect * H);
        return {static_cast<int>((W - drawWidth) * 0.5), 0, drawWidth, H};
    }
    const int drawHeight = static_cast<int>(W / aspect);
    return {0, static_cast<int>((H - drawHeight) * 0.5), W, drawHeight};
}

std::vector<VideoDisplayWindow::OverlayLine> VideoDisplayWindow::OverlayLines(const plat::gui::Rect& strip,
                                                                              bool audioOn, bool videoOn,
                                                                              double liveTime, double audioTime,
                                                                              double videoTime) {
    // A 46-pixel strip gives three bands of 15 and leaves one pixel over at the bottom.
    const int bandHeight = strip.h / 3;
    auto band = [&](int i) { return plat::gui::Rect{strip.x, strip.y + i * bandHeight, strip.w, bandHeight}; };
    std::vector<OverlayLine> lines;
    if (audioOn) {
        lines.push_back({band(0), plat::Format("Live TS: %.3f", liveTime)});
        lines.push_back({band(1), plat::Format("Audio TS: %.3f", audioTime)});
    }
    // Below the two audio lines when they are shown, otherwise alone in the middle band.
    if (videoOn) lines.push_back({band(audioOn ? 2 : 1), plat::Format("Video TS: %.3f", videoTime)});
    return lines;
}

// The caller holds the frame lock. The rectangle is counted from 0, 0, which is where paintEvent's
// client area starts.
bool VideoDisplayWindow::DrawLiveImage(plat::gui::Canvas& canvas, const plat::gui::Rect& client) {
    const plat::gui::Rect rect = ScaleToFit(client.w, client.h, frame_.GetWidth(), frame_.GetHeight());
    const bool drawn = frame_.DrawImage(canvas, rect);
    if (drawLogCountdown_.load() > 0) {
        CountDrawLog();
        Log(plat::Format(" * DrawLiveImage, Image: width=%d, height=%d, size=%u, Draw: width=%d, height=%d, "
                         "Offset: X=%d, Y=%d, result=%s",
                         frame_.GetWidth(), frame_.GetHeight(), frame_.GetLength(), rect.w, rect.h, rect.x, rect.y,
                         drawn ? "PASSED" : "FAILED"));
    }
    return drawn;
}

void VideoDisplayWindow::DrawAll(plat::gui::Canvas& canvas, const plat::gui::Rect& client, double liveTime) {
    canvas.FillRect(client, {255, 0, 0, 0});
    {
        std::lock_guard<std::recursive_mutex> lock(frameLock_);
        if (frame_.GetLength() > 0) {
            DrawLiveImage(canvas, client);
            // Read under the same lock as the drawing, so the Video TS line belongs to the frame
            // just drawn and not to a later one.
            videoTime_ = frame_.GetEpochTime();
        }
    }
    plat::gui::TextStyle style;
    style.family = "Arial";
    style.pixelSize = 16;
    style.bold = true;
    style.color = {205, 0, 255, 0};
    style.horizontal = plat::gui::Align::Center;
    style.vertical = plat::gui::Align::Center;
    const plat::gui::Rect strip{client.x, client.y + client.h - kStripHeight, client.w, kStripHeight};
    for (const auto& line : OverlayLines(strip, audioOverlay_, videoOverlay_, liveTime, audioTime_, videoTime_)) {
        canvas.DrawText(line.text, line.band, style);
    }
}

void VideoDisplayWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    plat::gui::PainterCanvas canvas(&painter);
    DrawAll(canvas, {0, 0, width(), height()}, NowSeconds());
}

void VideoDisplayWindow::resizeEvent(QResizeEvent*) {
    strip_ = {0, height() - kStripHeight, width(), kStripHeight};
    // Posted, not called, so the owner lays out after this resize has been handled.
    if (ownerTarget_ != plat::msg::kNoTarget && layoutMessage_)
        plat::msg::PostMessage(ownerTarget_, layoutMessage_, 0, 0);
}
