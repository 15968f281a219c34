/*
 * Keeps a smoothed level, shows the picture of its band and lets the user drag a gain thumb along
 * that picture. SetLevel asks for a repaint only on a change of band, and Draw records where the
 * picture landed. The mouse handlers depend on those recorded edges: MouseMove keeps the thumb's
 * centre between them and MouseUp turns the centre into a percentage for the callback.
 */
#include "platform/gui/controls/HorizontalMeteredChannel.h"

#include <algorithm>

namespace plat::gui {

namespace {
constexpr Argb kButtonFace{255, 240, 240, 240};
}

void HorizontalMeteredChannel::Create(int controlId, int channelIndex, std::vector<Picture> pictures,
                                      BackgroundSource* background, ReleaseCallback onRelease,
                                      std::function<void()> invalidate) {
    controlId_ = controlId;
    channelIndex_ = channelIndex;
    pictures_ = TakePictures(std::move(pictures));
    background_ = background;
    onRelease_ = std::move(onRelease);
    invalidate_ = std::move(invalidate);
}

std::vector<HorizontalMeteredChannel::Picture> HorizontalMeteredChannel::TakePictures(std::vector<Picture> pictures) {
    std::vector<Picture> taken;
    for (auto& p : pictures) {
        // Nulls are dropped and later pictures move up: with a null at index 2, the picture from
        // index 3 serves band 2.
        if (p && taken.size() < 6) taken.push_back(std::move(p));
    }
    return taken;
}

int HorizontalMeteredChannel::BandForLevel(double level) {
    if (level <= 3) return 0;
    if (level > 90) return 5;
    if (level > 75) return 4;
    if (level > 50) return 3;
    if (level > 25) return 2;
    return 1;
}

void HorizontalMeteredChannel::SetLevel(double x) {
    double s;
    if (x >= 100) {
        s = level_ + 100;
    } else if (x <= 0) {
        s = level_;
    } else {
        s = level_ + x;
    }
    if (s > 0) level_ = s * 0.5;
    const int band = BandForLevel(level_);
    // currentBand_ starts at -1, so the first call gets past this test and requests a repaint.
    if (band == currentBand_) return;
    currentBand_ = band;
    Invalidate();
}

void HorizontalMeteredChannel::ShowGainControl(bool show) {
    gainShown_ = show;
    Invalidate();
}

bool HorizontalMeteredChannel::HitTest(int x, int y) const {
    return x >= 0 && x < meter_.w && y >= top_ && y <= meter_.y + meter_.h;
}

void HorizontalMeteredChannel::Layout(const Rect& client) {
    // An empty client area keeps the former geometry; any other layout also puts the thumb back at
    // its start position.
    if (client.w == 0 || client.h == 0) return;
    meter_ = client;
    top_ = client.y;
    height_ = client.h;
    thumbSize_ = client.h / 3;
    thumbX_ = client.x + (client.h / 3) / 2;
}

void HorizontalMeteredChannel::Draw(Canvas& canvas, const Rect& client, const Rect& rectInParent) {
    if (!background_ || !background_->DrawParentBackground(canvas, rectInParent)) canvas.FillRect(client, kButtonFace);
    if (currentBand_ >= 0 && currentBand_ < static_cast<int>(pictures_.size())) {
        const CanvasImage& picture = *pictures_[currentBand_];
        const int w = std::min(picture.Width(), client.w);
        const int h = std::min(picture.Height(), client.h);
        const Rect dest{client.x + (client.w - w) / 2, client.y + (client.h - h) / 2, w, h};
        canvas.DrawImage(picture, dest);
        // These edges are the drag range, so they stay 0 until a picture has been drawn.
        pictureLeft_ = dest.x;
        pictureRight_ = dest.x + dest.w;
    }
    if (gainShown_) {
        const int X = thumbX_, G = thumbSize_, T = top_, H = height_;
        canvas.FillPolygon({{X + G / 2, T + H - G - 2}, {X - 2, T + H}, {X + G + 2, T + H}}, {100, 10, 70, 170});
        canvas.FillPolygon({{X + G / 2, T + H - G}, {X, T + H}, {X + G, T + H}}, {230, 40, 100, 205});
        canvas.FillRect({X + G / 2 - 2, T, 4, H}, {120, 40, 100, 205});
    }
    if (drawBorder_) {
        canvas.DrawRect({client.x, client.y, client.w - 1, client.h - 1}, {255, 100, 50, 0});
        canvas.DrawRect(meter_, {255, 220, 170, 120});
    }
}

bool HorizontalMeteredChannel::MouseDown(int x, int y) {
    if (!gainShown_ || !HitTest(x, y)) return false;
    if (!IsDragging()) BeginDrag();
    thumbDragged_ = true;
    return false;
}

bool HorizontalMeteredChannel::MouseMove(int x, int) {
    if (!gainShown_ || !thumbDragged_) return false;
    // The mouse position is clamped as the thumb's centre, then half the size comes off because
    // thumbX_ is its left edge.
    thumbX_ = std::clamp(x, pictureLeft_, std::max(pictureLeft_, pictureRight_)) - thumbSize_ / 2;
    return true;
}

bool HorizontalMeteredChannel::MouseUp(int x, int y) {
    if (!gainShown_) return false;
    // A release outside the hit area reports nothing, yet the drag still ends below and the thumb
    // stays where it was dragged.
    if (HitTest(x, y) && IsDragging() && onRelease_) {
        // The thumb's centre across the picture's width.
        const int span = pictureRight_ - pictureLeft_;
        const int centre = thumbX_ + thumbSize_ / 2;
        // With the picture from 10 to 210, thumbX_ 100 and thumbSize_ 20, the centre is 110 and
        // the result 100 * 100 / 200 = 50. An empty span gives 0 instead of dividing by zero.
        const int percent = span > 0 ? std::clamp((centre - pictureLeft_) * 100 / span, 0, 100) : 0;
        onRelease_(channelIndex_, percent);
    }
    if (IsDragging()) EndDrag();
    thumbDragged_ = false;
    return false;
}

void HorizontalMeteredChannel::Invalidate() {
    if (invalidate_) invalidate_();
}

}  // namespace plat::gui
