#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "platform/gui/controls/canvas_control.h"

namespace plat::gui {

// The level meter of one channel: one of six pictures chosen by a smoothed
// level in percent, and an optional gain thumb the user drags; on release the
// thumb position (0..100) goes to the release callback with the channel index.
// SetLevel may be called from any thread that the owner serialises with
// drawing (the recorder calls it on the GUI thread); it calls invalidate only
// when the picture changes.
class HorizontalMeteredChannel : public CanvasControl {
public:
    using Picture = std::shared_ptr<const CanvasImage>;
    using ReleaseCallback = std::function<void(int channelIndex, int percent)>;

    // Up to six non-null pictures, band 0 (silent) to band 5 (loudest).
    void Create(int controlId, int channelIndex, std::vector<Picture> pictures, BackgroundSource* background,
                ReleaseCallback onRelease, std::function<void()> invalidate);

    // Moves half way towards the level clamped to 0..100 (an input of 0 or
    // less halves it) and picks the picture.
    void SetLevel(double percent);
    double GetLevel() const { return level_; }
    // The band picked for a smoothed level: <= 3: 0, > 90: 5, > 75: 4,
    // > 50: 3, > 25: 2, else 1.
    static int BandForLevel(double level);
    // The first six non-null pictures, in order.
    static std::vector<Picture> TakePictures(std::vector<Picture> pictures);
    int GetCurrentBand() const { return currentBand_; }

    void ShowGainControl(bool show);
    bool IsGainControlShown() const { return gainShown_; }
    void SetDrawBorder(bool on) { drawBorder_ = on; }
    int GetControlId() const { return controlId_; }
    int GetThumbX() const { return thumbX_; }

    virtual bool IsDragging() const { return dragging_; }
    virtual void BeginDrag() { dragging_ = true; }
    virtual void EndDrag() { dragging_ = false; }
    bool HitTest(int x, int y) const;

    void Layout(const Rect& client) override;
    void Draw(Canvas& canvas, const Rect& client, const Rect& rectInParent) override;
    bool MouseMove(int x, int y) override;
    bool MouseDown(int x, int y) override;
    bool MouseUp(int x, int y) override;

private:
    void Invalidate();

    bool gainShown_ = false;
    int currentBand_ = -1;
    int thumbX_ = 0, top_ = 0, height_ = 0, thumbSize_ = 0;
    int pictureLeft_ = 0, pictureRight_ = 0;
    bool thumbDragged_ = false;
    bool dragging_ = false;
    bool drawBorder_ = false;
    int channelIndex_ = 0, controlId_ = 0;
    Rect meter_;
    double level_ = 0.0;
    std::vector<Picture> pictures_;
    BackgroundSource* background_ = nullptr;
    ReleaseCallback onRelease_;
    std::function<void()> invalidate_;
};

}  // namespace plat::gui
