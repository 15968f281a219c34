#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "player/kit/TimeSliderModel.h"
#include "player/kit/Win32_WindowlessBase.h"
#include "player/kit/Win32_WindowlessTextDisplay.h"

class QTimer;

// Messages the time slider posts to its parent besides its seek message.
namespace slider_msg {
inline constexpr uint32_t kTimeLineClick = 1280;  // lParam: the clicked time, epoch seconds
inline constexpr uint32_t kHoursUp = 4024, kHoursDown = 4025;
inline constexpr uint32_t kMinutesUp = 4026, kMinutesDown = 4027;
inline constexpr uint32_t kSecondsUp = 4028, kSecondsDown = 4029;
inline constexpr uint32_t kStepEnded = 4030;
inline constexpr uint32_t kTypedTimeApplied = 4036;     // after the playing time moved
inline constexpr uint32_t kTypedTimeCommitting = 4037;  // before it moves
}  // namespace slider_msg

// The time line of the recorded day: its ranges as bands (sealed ones
// overlaid in red), a marker at the playing time the user can drag, the
// first and last recorded times and a large clock of the playing time.
//
// The clock is also a time entry: a click on its hours, minutes, seconds or
// AM/PM part (or the left and right arrow keys) selects a field, the up and
// down arrows step it through the parent (4024..4029, 4030 when the step
// ends), and typed digits and the A and P keys compose a time on the clock,
// corrected as they come (an hour of 2..9 becomes 02..09 and moves on, 00 and
// 13..19 keep their last digit, minutes and seconds cannot start with 6..9).
// Any other key commits: 4037, the playing time moves there (clamped into
// the day), 4036. Escape leaves the entry. The selected field blinks every
// 300 ms while a time is typed.
//
// The ranges, bounds, playing time, selection and zone offset live in the
// model, which the owner keeps; all of this runs on the GUI thread.
class Win32_WindowlessTimeSlider : public Win32_WindowlessBase {
public:
    // Fields of the typed entry.
    enum Field { kNoField = 0, kHours = 1, kMinutes = 2, kSeconds = 3, kAmPm = 4 };

    Win32_WindowlessTimeSlider(WindowlessParent* parent, TimeSliderModel* model, int x, int y, int width,
                               int height, int controlId);
    ~Win32_WindowlessTimeSlider() override;

    // Keeps the message a marker drag posts and lays the control out.
    void Setup(uint32_t seekMessage);
    void SetPosition(int x, int y, int width, int height) override;
    void OnMouseMove(int x, int y) override;
    void OnLeftButtonDown(int x, int y) override;
    void OnLeftButtonUp(int x, int y) override;
    void Draw(plat::gui::Canvas& canvas) override;
    using Win32_WindowlessBase::Draw;

    bool IsPressed() const { return pressed_; }
    void SetPressed() { pressed_ = true; }
    void ClearPressed() { pressed_ = false; }

    // Appends a range, shows the first and last times and selects the whole
    // day; repaints when redraw is set.
    void AddRange(double startEpoch, double endEpoch, bool sealed, bool redraw);
    void ClearRanges();
    // Clamped into the day; nothing happens within the same whole second.
    void SetPlayTime(double epoch);
    double PlayTime() const { return model_->PlayTime(); }
    void SetTzOffsetSeconds(int32_t seconds);
    void SetSelectionStart(double epoch);
    void SetSelectionEnd(double epoch);
    double GetSelectionStart() const { return model_->GetSelectionStart(); }
    double GetSelectionEnd() const { return model_->GetSelectionEnd(); }
    std::string FormatTime(double epoch) const { return model_->FormatTime(epoch); }
    TimeSliderModel& Model() const { return *model_; }

    // Keyboard, as the parent routes it: KeyChar for Escape, digits, A, P and
    // every key with no other use (which commits a typed time).
    void KeyChar(int virtualKey);
    void PreviousField();
    void NextField();
    void ArrowUp();
    void ArrowDown();
    void ArrowReleased();
    // Called when a field is selected: the parent should take the keyboard.
    void SetFocusRequest(std::function<void()> request) { focusRequest_ = std::move(request); }
    // Kept for the parent while it handles a typed entry; not read here.
    void SetEnteringTime(bool on) { enteringTime_ = on; }
    bool EnteringTime() const { return enteringTime_; }

    // State, geometry and conversions (parent client coordinates).
    int SelectedField() const { return field_; }
    bool EntryMode() const { return entryMode_; }
    bool Typing() const { return typing_; }
    const std::string& EditText() const { return editText_; }
    const std::string& ClockText() const { return clock_.GetText(); }
    const std::string& StartLabel() const { return startLabel_.GetText(); }
    const std::string& EndLabel() const { return endLabel_.GetText(); }
    bool BlinkRunning() const;
    bool BlinkHidden() const { return blinkHidden_; }
    void ToggleBlink();
    bool Dragging() const { return draggingMarker_; }
    double MarkerTime() const { return markerTime_; }
    int MarkerX() const { return markerX_; }
    plat::gui::Rect TimeLineArea() const { return area_; }
    plat::gui::Rect Track() const { return track_; }
    plat::gui::Rect ClockRect() const { return clock_.GetRect(); }
    plat::gui::Rect FieldRect(int field) const;
    plat::gui::Rect UpArrowRect() const;
    plat::gui::Rect DownArrowRect() const;
    int TimeToX(double epoch) const;
    double XToTime(int x) const;

private:
    void Layout();
    void DrawRanges(plat::gui::Canvas& canvas) const;
    void DrawTimeEntry(plat::gui::Canvas& canvas) const;
    void DrawBumpEdge(plat::gui::Canvas& canvas, const plat::gui::Rect& r) const;
    // Seconds of the day's length and the track's pixels per second.
    double PixelsPerSecond() const;
    bool HandleTimeEntryClick(int x, int y);
    void SelectField(int field);
    void PadFields();
    void FieldDigit(std::string* text, char digit);
    void ComposeEditText();
    void CommitTypedTime();
    void StartBlink();
    void StopBlink();
    void PostWith(uint32_t message, plat::msg::WParam wParam, plat::msg::LParam lParam) const;
    // The clock's centre and top, where the entry geometry hangs from.
    plat::gui::Point EntryOrigin() const;

    TimeSliderModel* model_;
    uint32_t seekMessage_ = 0;
    Win32_WindowlessTextDisplay startLabel_, endLabel_, clock_, dragLabel_;
    plat::gui::Rect area_, track_;
    int markerX_ = 0, markerBaseY_ = 0;
    plat::gui::Rect markerHit_;
    double markerTime_ = 0.0;
    int selectionStartX_ = 0, selectionEndX_ = 0;

    bool pressed_ = false, mouseDown_ = false, draggingMarker_ = false;

    int field_ = kNoField;
    bool entryMode_ = false, typing_ = false, arrowActive_ = false, blinkHidden_ = false;
    uint32_t upMessage_ = 0, downMessage_ = 0;
    std::string hours_, minutes_, seconds_, amPm_, editText_;
    bool enteringTime_ = false;
    std::unique_ptr<QTimer> blinkTimer_;
    std::function<void()> focusRequest_;
};
