#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "platform/gui/controls/canvas_control.h"

namespace plat::gui {

// The upright level meter: the level (clamped to 0..100, not smoothed) picks
// one of six pictures stretched over the meter rectangle; a red thumb on the
// left is always draggable and gives a gain between 0 and 2.
class VerticalMeteredChannel : public CanvasControl {
public:
    using Picture = std::shared_ptr<const CanvasImage>;
    using ReleaseCallback = std::function<void(int channelIndex, int percent)>;

    void Create(int controlId, int channelIndex, std::vector<Picture> pictures, BackgroundSource* background,
                ReleaseCallback onRelease, std::function<void()> invalidate);
    void SetLevel(double percent);
    double GetLevel() const { return level_; }
    int GetCurrentBand() const { return currentBand_; }
    float GetGainValue() const;
    int GetThumbY() const { return thumbY_; }
    const Rect& GetMeterRect() const { return meter_; }
    void SetDrawBorder(bool on) { drawBorder_ = on; }

    bool HitTest(int x, int y) const;
    void Layout(const Rect& client) override;
    void Draw(Canvas& canvas, const Rect& client, const Rect& rectInParent) override;
    bool MouseMove(int x, int y) override;
    bool MouseDown(int x, int y) override;
    bool MouseUp(int x, int y) override;

private:
    int currentBand_ = -1;
    int thumbX_ = 0, thumbY_ = 0, top_ = 0, height_ = 0, width_ = 0;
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
