/*
 * Shows the picture for the current level and a thumb that the user drags up or down to set a
 * gain. Layout places the meter and returns the thumb to about the middle, MouseMove shifts the
 * thumb during a drag, and MouseUp reports its height as a percentage. GetGainValue reads the same
 * thumb position at any time, also in mid-drag.
 */
#include "platform/gui/controls/VerticalMeteredChannel.h"

#include <algorithm>

#include "platform/gui/controls/HorizontalMeteredChannel.h"

namespace plat::gui {

void VerticalMeteredChannel::Create(int controlId, int channelIndex, std::vector<Picture> pictures,
                                    BackgroundSource* background, ReleaseCallback onRelease,
                                    std::function<void()> invalidate) {
    controlId_ = controlId;
    channelIndex_ = channelIndex;
    pictures_ = HorizontalMeteredChannel::TakePictures(std::move(pictures));
    background_ = background;
    onRelease_ = std::move(onRelease);
    invalidate_ = std::move(invalidate);
}

void VerticalMeteredChannel::SetLevel(double percent) {
    level_ = std::clamp(percent, 0.0, 100.0);
    const int band = HorizontalMeteredChannel::BandForLevel(level_);
    if (band == currentBand_) return;
    currentBand_ = band;
    if (invalidate_) invalidate_();
}

float VerticalMeteredChannel::GetGainValue() const {
    // MouseMove stops the thumb 7 above the meter's end, so its travel is the height less 7. With
    // meter_.y 1 and height 107, thumbY_ 1 gives 2.0, 51 gives 1.0 and 101 gives 0.
    const int span = meter_.h - 7;
    if (span <= 0) return 0.0f;
    return 2.0f * static_cast<float>(meter_.y + meter_.h - thumbY_ - 7) / static_cast<float>(span);
}

bool VerticalMeteredChannel::HitTest(int x, int y) const {
    return x >= 0 && x < width_ && y >= top_ && y <= meter_.y + meter_.h;
}

void VerticalMeteredChannel::Layout(const Rect& client) {
    if (client.w == 0 || client.h == 0) return;
    top_ = client.y;
    height_ = client.h;
    width_ = client.w;
    // The left third is kept free for the thumb: a client 30 wide gets a meter 20 wide, starting
    // 10 in.
    meter_ = {client.x + client.w / 3, client.y + 1, client.w - client.w / 3, client.h};
    thumbX_ = meter_.x + 3;
    thumbY_ = client.y + client.h / 2 + 1;
}

void VerticalMeteredChannel::Draw(Canvas& canvas, const Rect& client, const Rect& rectInParent) {
    if (!background_ || !background_->DrawParentBackground(canvas, rectInParent))
        canvas.FillRect(client, {255, 240, 240, 240});
    if (currentBand_ >= 0 && currentBand_ < static_cast<int>(pictures_.size()))
        canvas.DrawImage(*pictures_[currentBand_], meter_);
    const int x = thumbX_, y = thumbY_;
    canvas.FillPolygon({{x - 8, y}, {x, y + 4}, {x - 8, y + 8}}, {255, 240, 40, 40});
    if (drawBorder_) {
        canvas.DrawRect({client.x, client.y, client.w - 1, client.h - 1}, {255, 100, 50, 0});
        canvas.DrawRect(meter_, {255, 220, 170, 120});
    }
}

bool VerticalMeteredChannel::MouseDown(int x, int y) {
    if (!HitTest(x, y)) return false;
    dragging_ = true;
    return false;
}

bool VerticalMeteredChannel::MouseMove(int, int y) {
    if (!dragging_) return false;
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires, when the meter is less than 7 high.
    thumbY_ = std::clamp(y, meter_.y, std::max(meter_.y, meter_.y + meter_.h - 7));
    return true;
}

bool VerticalMeteredChannel::MouseUp(int x, int y) {
    if (HitTest(x, y) && dragging_ && onRelease_ && meter_.h > 0) {
        // With top_ 0 and a meter height of 200, thumbY_ 50 gives 100 - 25 = 75; the cast drops
        // any fraction.
        const double value = 100.0 - static_cast<double>(thumbY_ - top_) / meter_.h * 100.0;
        onRelease_(channelIndex_, static_cast<int>(value));
    }
    dragging_ = false;
    return false;
}

}  // namespace plat::gui
