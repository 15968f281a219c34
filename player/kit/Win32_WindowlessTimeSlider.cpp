/*
 * Lays out, paints and drives a time line over a day held in the model. Layout turns the control's
 * rectangle into the area, track and label places that TimeToX, XToTime and PixelsPerSecond
 * convert with, so Setup or SetPosition must run before conversions mean anything. AddRange and
 * SetPlayTime give times to the model first, then bring labels and marker up to date. Mouse
 * presses, moves and releases end as messages to the parent; a drag moves the marker but not the
 * model's playing time.
 */
#include "player/kit/Win32_WindowlessTimeSlider.h"

#include <QTimer>
#include <algorithm>
#include <cmath>

#include "platform/messages/message_target.h"

namespace {

using plat::gui::Argb;
using plat::gui::Point;
using plat::gui::Rect;

// Light on the skin's dark panel: the labels, the clock and the marker must
// be read at a glance while playing (near-black on it could not be seen).
constexpr Argb kLabelColor{255, 225, 230, 240};
constexpr Argb kMarkerColor{0xFF, 0xC8, 0xC8, 0xD2};
constexpr Argb kRangeColor{0x5A, 0x64, 0x64, 0x78};
constexpr Argb kSealedColor{0x32, 0xC8, 0x0A, 0x0A};
constexpr Argb kEdgeLight{255, 255, 255, 255};
constexpr Argb kEdgeShadow{255, 160, 160, 160};

// Halves away from zero, as the drawing and the conversions round.
int RoundHalfAway(double v) { return static_cast<int>(std::lround(v)); }

}  // namespace

// The model is kept as a bare pointer and read without a null check, so it must exist and outlive
// the control. The labels start with empty rectangles and get their places from Layout.
Win32_WindowlessTimeSlider::Win32_WindowlessTimeSlider(WindowlessParent* parent, TimeSliderModel* model, int x,
                                                       int y, int width, int height, int controlId)
    : Win32_WindowlessBase(parent, x, y, width, height, controlId),
      model_(model),
      startLabel_(parent, 0, 0, 0, 0, controlId),
      endLabel_(parent, 0, 0, 0, 0, controlId),
      clock_(parent, 0, 0, 0, 0, controlId),
      dragLabel_(parent, 0, 0, 0, 0, controlId) {}

// Defined here, where QTimer is a complete type: the header only declares it, and the unique_ptr
// needs the whole type to delete it.
Win32_WindowlessTimeSlider::~Win32_WindowlessTimeSlider() = default;

void Win32_WindowlessTimeSlider::Setup(uint32_t seekMessage) {
    seekMessage_ = seekMessage;
    const uint8_t a = kLabelColor.a, r = kLabelColor.r, g = kLabelColor.g, b = kLabelColor.b;
    startLabel_.SetFont(8, "Arial", a, r, g, b);
    endLabel_.SetFont(8, "Arial", a, r, g, b);
    clock_.SetFont(18, "Arial Black", a, r, g, b);
    dragLabel_.SetFont(8, "Arial", a, r, g, b);
    Layout();
}

void Win32_WindowlessTimeSlider::SetPosition(int x, int y, int width, int height) {
    Win32_WindowlessBase::SetPosition(x, y, width, height);
    Layout();
    Invalidate();
}

// For 800 by 160 at the origin, q is 40 and w4 is 200: area_ is {100, 60, 600, 40}, track_ {100,
// 66, 600, 22} and the clock {200, 20, 400, 27}. Marker and selection positions come last because
// TimeToX reads the new area_. Under a height of 76 the track has no height left and DrawRanges
// paints nothing.
void Win32_WindowlessTimeSlider::Layout() {
    const Rect c = GetRect();
    const int q = c.h / 4, w4 = c.w / 4;
    const int left = c.x + w4 / 2, right = c.x + c.w - w4 / 2, top = c.y + 3 * (q / 2);
    area_ = {left, top, right - left, q};
    track_ = {left, top + 6, right - left, q - 18};
    startLabel_.SetPosition(c.x, top, w4 / 2, q);
    endLabel_.SetPosition(right, top, (c.x + c.w) - right, q);
    const int clockTop = c.y + q / 2;
    clock_.SetPosition(c.x + c.w / 2 - w4, clockTop, 2 * w4, top - q / 3 - clockTop);
    markerX_ = model_->RangeEnd() > model_->RangeStart() ? TimeToX(markerTime_) : left;
    markerBaseY_ = top;
    selectionStartX_ = TimeToX(model_->GetSelectionStart());
    selectionEndX_ = TimeToX(model_->GetSelectionEnd());
}

// Does not clamp: a time outside the day gives an x outside the area. A day without length gives
// the left edge and avoids a division by zero. With 86400 seconds on an area 600 wide at x 100,
// 43200 seconds in is the fraction 0.5, so x 400.
int Win32_WindowlessTimeSlider::TimeToX(double epoch) const {
    const double span = model_->RangeEnd() - model_->RangeStart();
    if (span <= 0.0) return area_.x;
    const double fraction = (epoch - model_->RangeStart()) / span;
    const float pixels = static_cast<float>(std::abs(area_.w)) * static_cast<float>(fraction);
    return area_.x + RoundHalfAway(pixels);
}

double Win32_WindowlessTimeSlider::PixelsPerSecond() const {
    const TimeSegment day(model_->RangeStart(), model_->RangeEnd(), false);
    const int seconds = day.getDurationMilliseconds() / 1000;
    return seconds > 0 ? static_cast<double>(track_.w) / seconds : 0.0;
}

// Exact only to the pixel: with 600 pixels for 86400 seconds, x 101 on a track at x 100 gives the
// start plus 144 seconds. A day without length gives its start.
double Win32_WindowlessTimeSlider::XToTime(int x) const {
    const double pps = PixelsPerSecond();
    const int offset = pps > 0.0 ? RoundHalfAway((x - track_.x) / pps) : 0;
    return model_->RangeStart() + offset;
}

void Win32_WindowlessTimeSlider::AddRange(double startEpoch, double endEpoch, bool sealed, bool redraw) {
    model_->AddRange(startEpoch, endEpoch, sealed);
    startLabel_.SetText(FormatTime(model_->RangeStart()));
    endLabel_.SetText(FormatTime(model_->RangeEnd()));
    SetSelectionStart(model_->RangeStart());
    SetSelectionEnd(model_->RangeEnd());
    if (!draggingMarker_) markerX_ = TimeToX(markerTime_);
    if (redraw) Invalidate();
}

void Win32_WindowlessTimeSlider::ClearRanges() { model_->ClearRanges(); }

void Win32_WindowlessTimeSlider::SetPlayTime(double epoch) {
    if (!model_->SetPlayTime(epoch)) return;
    // Read back because the model clamps the time. A marker being dragged and a clock being typed
    // on are left to the user.
    const double t = model_->PlayTime();
    if (!draggingMarker_) {
        markerTime_ = t;
        markerX_ = TimeToX(t);
    }
    if (!typing_) clock_.SetText(FormatTime(t));
    Invalidate();
}

void Win32_WindowlessTimeSlider::SetTzOffsetSeconds(int32_t seconds) {
    model_->SetTzOffsetSeconds(seconds);
    if (!model_->Ranges().empty()) {
        startLabel_.SetText(FormatTime(model_->RangeStart()));
        endLabel_.SetText(FormatTime(model_->RangeEnd()));
    }
    if (!typing_ && model_->RangeStart() != 0.0) clock_.SetText(FormatTime(model_->PlayTime()));
    Invalidate();
}

void Win32_WindowlessTimeSlider::SetSelectionStart(double epoch) {
    model_->SetSelectionStart(epoch);
    selectionStartX_ = TimeToX(epoch);
    Invalidate();
}

void Win32_WindowlessTimeSlider::SetSelectionEnd(double epoch) {
    model_->SetSelectionEnd(epoch);
    selectionEndX_ = TimeToX(epoch);
    Invalidate();
}

void Win32_WindowlessTimeSlider::PostWith(uint32_t message, plat::msg::WParam wParam, plat::msg::LParam lParam) const {
    if (GetParent()) plat::msg::PostMessage(GetParent()->MessageTarget(), message, wParam, lParam);
}

void Win32_WindowlessTimeSlider::OnLeftButtonDown(int x, int y) {
    mouseDown_ = true;
    // A field hit on the clock ends the press here. A press on the entry's arrows returns false
    // and goes on to the marker test.
    if (HandleTimeEntryClick(x, y)) {
        SetPressed();
        Invalidate();
        return;
    }
    if (HitTest(x, y)) {
        if (!IsPressed()) SetPressed();
        // Set by the last Draw, so the press is tested against the marker as painted.
        const Rect& m = markerHit_;
        if (x >= m.x && x < m.x + m.w && y >= m.y && y <= m.y + m.h) {
            draggingMarker_ = true;
            Invalidate();
            return;
        }
    }
    Invalidate();
}

void Win32_WindowlessTimeSlider::OnMouseMove(int x, int y) {
    if (!HitTest(x, y) || !draggingMarker_) return;
    markerX_ = std::clamp(x, area_.x, area_.x + area_.w);
    dragLabel_.SetPosition(markerX_ - 40, track_.y + 10, 80, 40);
    markerTime_ = XToTime(markerX_);
    dragLabel_.SetText(FormatTime(markerTime_));
    Invalidate();
}

// A drag released over the time line posts the line click first and then the seek, both with times
// cut to whole seconds. Released outside the control, the drag ends without a seek, and the marker
// follows playback again from the next accepted SetPlayTime.
void Win32_WindowlessTimeSlider::OnLeftButtonUp(int x, int y) {
    const bool inside = HitTest(x, y);
    if (inside) {
        if (mouseDown_ && arrowActive_) PostWith(slider_msg::kStepEnded, 0, 0);
        arrowActive_ = false;
    }
    mouseDown_ = false;
    if (x >= area_.x && x < area_.x + area_.w && y >= area_.y && y <= area_.y + area_.h) {
        PostWith(slider_msg::kTimeLineClick, static_cast<plat::msg::WParam>(GetControlId()),
                 static_cast<plat::msg::LParam>(XToTime(x)));
    }
    if (draggingMarker_) {
        draggingMarker_ = false;
        if (inside && IsPressed()) {
            PostWith(seekMessage_, static_cast<plat::msg::WParam>(GetControlId()),
                     static_cast<plat::msg::LParam>(markerTime_));
        }
    }
    if (IsPressed()) ClearPressed();
    Invalidate();
}

void Win32_WindowlessTimeSlider::DrawBumpEdge(plat::gui::Canvas& canvas, const Rect& r) const {
    // A raised outer line and a sunken inner one: light, shadow; shadow, light.
    const auto frame = [&canvas](const Rect& f, Argb topLeft, Argb bottomRight) {
        canvas.FillRect({f.x, f.y, f.w, 1}, topLeft);
        canvas.FillRect({f.x, f.y, 1, f.h}, topLeft);
        canvas.FillRect({f.x, f.y + f.h - 1, f.w, 1}, bottomRight);
        canvas.FillRect({f.x + f.w - 1, f.y, 1, f.h}, bottomRight);
    };
    frame(r, kEdgeLight, kEdgeShadow);
    frame({r.x + 1, r.y + 1, r.w - 2, r.h - 2}, kEdgeShadow, kEdgeLight);
}

void Win32_WindowlessTimeSlider::Draw(plat::gui::Canvas& canvas) {
    startLabel_.Draw(canvas);
    endLabel_.Draw(canvas);
    if (draggingMarker_) dragLabel_.Draw(canvas);
    DrawBumpEdge(canvas, track_);
    const int mx = markerX_, by = markerBaseY_;
    canvas.FillPolygon({{mx, by + 22}, {mx - 9, by + 31}, {mx + 9, by + 31}}, kMarkerColor);
    markerHit_ = {mx - 9, by + 21, 18, 9};
    if (GetRect().w > 0 && GetRect().h > 0) DrawRanges(canvas);
    if (model_->RangeStart() != 0.0 && entryMode_) DrawTimeEntry(canvas);
    // Last, so that the digits lie over the highlight of the selected field.
    clock_.Draw(canvas);
}

void Win32_WindowlessTimeSlider::DrawRanges(plat::gui::Canvas& canvas) const {
    if (track_.h <= 0 || track_.w <= 0) return;
    const double pps = PixelsPerSecond();
    for (const TimeSegment& r : model_->Ranges()) {
        // On a track 600 wide at x 100, a range starting 21600 seconds into a day of 86400 and
        // lasting 7200 gets x 250 and width 50.
        const int offset = RoundHalfAway(r.getStartEpochTime() - model_->RangeStart());
        const int x = track_.x + RoundHalfAway(offset * pps);
        const int width = RoundHalfAway((r.getDurationMilliseconds() / 1000) * pps);
        canvas.FillRect({x, track_.y + 1, width, track_.h - 1}, kRangeColor);
        if (r.getKind()) canvas.FillRect({x, track_.y - 2, width, track_.h + 4}, kSealedColor);
    }
}

bool Win32_WindowlessTimeSlider::BlinkRunning() const { return blinkTimer_ && blinkTimer_->isActive(); }

void Win32_WindowlessTimeSlider::ToggleBlink() {
    blinkHidden_ = !blinkHidden_;
    Invalidate();
}

void Win32_WindowlessTimeSlider::StartBlink() {
    // A running timer is left alone, since starting it again at each digit would put off the next
    // toggle.
    if (BlinkRunning()) return;
    if (!blinkTimer_) {
        blinkTimer_ = std::make_unique<QTimer>();
        blinkTimer_->setInterval(300);
        blinkTimer_->callOnTimeout([this] { ToggleBlink(); });
    }
    blinkTimer_->start();
}

void Win32_WindowlessTimeSlider::StopBlink() {
    if (blinkTimer_) blinkTimer_->stop();
    // A stop in the hidden phase would otherwise leave the selected field without its highlight.
    blinkHidden_ = false;
}
