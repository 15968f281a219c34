/*
 * Draws a vertical strip with a level picture, a marker and a mute button, and turns the marker's
 * pixel position into a gain. That position is the only record of the gain: GetGain works it out
 * from markerY_ and the meter's edges, so a new layout changes the gain unless the marker is set
 * again. Presses, drags and nudges move the marker through ClampMarker, and a percentage goes to
 * the parent. SetLevel stands apart and touches only the level and the choice of picture.
 */
#include "player/kit/Win32_AudioChannelControl.h"

#include <algorithm>
#include <cmath>

#include "platform/messages/message_target.h"
#include "player/kit/kit_images.h"

namespace {
plat::gui::Argb FromArgb(uint32_t argb) {
    return {static_cast<uint8_t>(argb >> 24), static_cast<uint8_t>(argb >> 16), static_cast<uint8_t>(argb >> 8),
            static_cast<uint8_t>(argb)};
}
}  // namespace

Win32_AudioChannelControl::Win32_AudioChannelControl(WindowlessParent* parent, int x, int y, int width, int height,
                                                     int controlId, bool blueMarker, bool noMeter)
    : Win32_WindowlessBase(parent, x, y, width, height, controlId), blueMarker_(blueMarker), noMeter_(noMeter) {}

Win32_AudioChannelControl::~Win32_AudioChannelControl() = default;

void Win32_AudioChannelControl::Setup(const std::string& normalImage, const std::string& pressedImage,
                                      int muteButtonId, uint32_t latchMessage, uint32_t unlatchMessage,
                                      uint32_t gainMessage) {
    gainMessage_ = gainMessage;
    muteButton_ = std::make_unique<Win32_WindowlessPushButton>(GetParent(), 0, 0, 0, 0, muteButtonId);
    muteButton_->LoadImages(normalImage, pressedImage, latchMessage, unlatchMessage);
    // Runs once the button exists, since Layout is what gives it its rectangle.
    Layout();
    for (int i = 0; i < kMeterImages; ++i) {
        meterImages_[i] = LoadArchiveImage("Graphics\\Meters_Vertical_" + std::to_string(i) + ".png");
    }
}

void Win32_AudioChannelControl::SetMeterImage(int band, Win32_WindowlessButton::Picture picture) {
    if (band >= 0 && band < kMeterImages) meterImages_[band] = std::move(picture);
}

void Win32_AudioChannelControl::SetPosition(int x, int y, int width, int height) {
    Win32_WindowlessBase::SetPosition(x, y, width, height);
    Layout();
}

void Win32_AudioChannelControl::Relocate(const plat::gui::Rect& to) {
    // Read before SetPosition, whose Layout centres the marker and so changes the gain.
    const float gain = GetGain();
    SetPosition(to.x, to.y, to.w, to.h);
    const int span = meterBottom_ - meterTop_ - 7;
    // The inverse of GetGain. With the meter from 1 to 76 the span is 68, and gain 1.0 puts the
    // marker at 69 - 34 = 35. Without a span the marker stays where Layout put it.
    if (span > 0) {
        markerY_ = ClampMarker(meterBottom_ - 7 -
                               static_cast<int>(std::lround((gain - kMinimumGain) / (kMaximumGain - kMinimumGain) * span)));
    }
}

void Win32_AudioChannelControl::Layout() {
    const plat::gui::Rect r = GetRect();
    meterLeft_ = r.x + r.w / 3;
    meterRight_ = r.x + r.w;
    const int top = r.y + 1;
    // The division comes first, so heights of 100 and 103 both give a meter 75 pixels high; the
    // rest goes to the mute button.
    const int bottom = r.y + 1 + 3 * (r.h / 4);
    meterTop_ = top;
    meterBottom_ = bottom;
    // SetPosition can run before Setup, when there is no button yet.
    if (muteButton_) muteButton_->SetPosition(r.x + 1, bottom + 1, r.w - 2, (r.y + r.h) - bottom - 2);
    markerX_ = meterLeft_ + 3;
    markerY_ = top + (bottom - top) / 2;
}

int Win32_AudioChannelControl::ClampMarker(int y) const {
    const int top = meterTop_, lowest = meterBottom_ - 7;
    // The inner max covers a meter less than 7 pixels high, whose lower limit would lie above its
    // top: the marker is then held at the top.
    return std::max(top, std::min(y, std::max(top, lowest)));
}

bool Win32_AudioChannelControl::InMeterColumn(int x, int y) const {
    const plat::gui::Rect r = GetRect();
    // The column takes the control's whole width, not just the meter's, and ends above the mute
    // button.
    return x >= r.x && x < r.x + r.w && y >= r.y && y < meterBottom_;
}

int Win32_AudioChannelControl::MeterBandFor(double level) {
    if (level <= 3.0) return 0;
    if (level > 90.0) return 5;
    if (level > 75.0) return 4;
    if (level > 50.0) return 3;
    if (level > 25.0) return 2;
    return 1;
}

void Win32_AudioChannelControl::SetLevel(double level) {
    level = std::clamp(level, 0.0, 100.0);
    level_ = level;
    const int band = MeterBandFor(level);
    // The exchange stores the new band and yields the old one in a single step. The initial -1
    // matches no band, so the first call repaints.
    if (selected_.exchange(band) != band) Invalidate();
}

float Win32_AudioChannelControl::GetGain() const {
    // Each field is loaded once, so a marker moved meanwhile cannot enter the formula with two
    // values. Should the three still come from different layouts, the final clamp keeps the gain
    // in range.
    const int top = meterTop_, bottom = meterBottom_, marker = markerY_;
    const int span = bottom - top - 7;
    // A control too small to have a marker range plays at unity.
    if (span <= 0) return 1.0f;
    // With the meter from 1 to 76, a marker at 1 gives 2.0, at 35 gives 1.0 and at 69 gives 0.0.
    const float gain = kMinimumGain + (kMaximumGain - kMinimumGain) * static_cast<float>(bottom - marker - 7) /
                                          static_cast<float>(span);
    return std::clamp(gain, kMinimumGain, kMaximumGain);
}

bool Win32_AudioChannelControl::IsMuted() const { return muteButton_ && muteButton_->IsPressed(); }

void Win32_AudioChannelControl::Mute() {
    if (muteButton_) muteButton_->Press();
    muted_ = true;
}

void Win32_AudioChannelControl::Unmute() {
    if (muteButton_) muteButton_->Release();
    muted_ = false;
}

void Win32_AudioChannelControl::OnLeftButtonDown(int x, int y) {
    // The button lies inside the control's own rectangle, so it is tested first; without the
    // return, the press would go on to Unmute and undo a mute.
    if (muteButton_ && muteButton_->HitTest(x, y)) {
        if (IsMuted()) {
            Unmute();
        } else {
            Mute();
        }
        return;
    }
    if (!HitTest(x, y)) return;
    // A click on the meter column makes the channel audible again.
    Unmute();
    markerY_ = ClampMarker(y);
    Invalidate();
    if (InMeterColumn(x, y)) {
        if (!IsGainChanged()) SetGainChanged();
        dragging_ = true;
    }
}

void Win32_AudioChannelControl::OnMouseMove(int x, int y) {
    if (!dragging_) return;
    if (muteButton_ && muteButton_->HitTest(x, y)) return;
    // The parent keeps sending moves while the button is held, wherever the
    // pointer goes: a drag that leaves over the top or the bottom pins the
    // marker at its limit rather than where the last move inside was seen.
    markerY_ = ClampMarker(y);
    Invalidate();
}

void Win32_AudioChannelControl::OnLeftButtonUp(int x, int y) {
    // A press in the column sets the flag, so a release after a press elsewhere posts nothing. A
    // release outside the column ends the drag without a message.
    if (InMeterColumn(x, y) && IsGainChanged()) PostGain(DragPercent());
    ClearGainChanged();
    dragging_ = false;
}

int Win32_AudioChannelControl::DragPercent() const {
    const int height = meterBottom_ - meterTop_;
    if (height <= 0) return 0;
    // Measured from the control's top, one pixel above the meter's. For a control at y 0 with the
    // meter from 1 to 76, markers at 1, 35 and 69 give 98, 53 and 8, so this is not the scale
    // GetGain uses.
    return static_cast<int>(100.0 - static_cast<double>(markerY_ - GetRect().y) * 100.0 / height);
}

void Win32_AudioChannelControl::PostGain(int percent) const {
    if (WindowlessParent* parent = GetParent()) {
        plat::msg::PostMessage(parent->MessageTarget(), gainMessage_, static_cast<plat::msg::WParam>(GetControlId()),
                               static_cast<plat::msg::LParam>(percent));
    }
}

void Win32_AudioChannelControl::NudgeUp() {
    const int before = markerY_;
    const int after = ClampMarker(before - 1);
    // At the limit the clamp returns the old place, and nothing is posted or repainted.
    if (after == before) return;
    markerY_ = after;
    PostGain(DragPercent());
    Invalidate();
}

void Win32_AudioChannelControl::NudgeDown() {
    const int before = markerY_;
    const int after = ClampMarker(before + 1);
    if (after == before) return;
    markerY_ = after;
    PostGain(DragPercent());
    Invalidate();
}

void Win32_AudioChannelControl::Draw(plat::gui::Canvas& canvas) {
    const int top = meterTop_, bottom = meterBottom_;
    if (!noMeter_) {
        // Picked from level_ rather than selected_, whose initial -1 is no valid index.
        const auto& image = meterImages_[MeterBandFor(level_)];
        if (image) canvas.DrawImage(*image, {meterLeft_, top, meterRight_ - meterLeft_, bottom - top});
    } else {
        // Three pixels around the meter's middle: edges 10 and 30 give columns 19 to 21.
        canvas.FillRect({meterLeft_ - 1 + (meterRight_ - meterLeft_) / 2, top, 3, bottom - top}, FromArgb(kMasterBar));
    }
    if (muteButton_) muteButton_->Draw(canvas);
    const int mx = markerX_, my = markerY_;
    // Eight pixels wide, or as wide as the control leaves left of the
    // marker's point: a narrow control's marker stays on its own control.
    const int wide = std::max(1, std::min(8, mx - GetRect().x));
    canvas.FillPolygon({{mx - wide, my}, {mx, my + 4}, {mx - wide, my + 8}},
                       FromArgb(blueMarker_ ? kBlueMarker : kRedMarker));
}
