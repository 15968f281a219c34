// The time slider's typed entry on its clock: fields, arrows, digits, the A
// and P keys, commit and Escape.
#include <cstdlib>

#include "CommonLibrary/WallClockTime.h"
#include "player/kit/Win32_WindowlessTimeSlider.h"

namespace {

using plat::gui::Point;
using plat::gui::Rect;

constexpr int kEscape = 0x1B;
constexpr plat::gui::Argb kHighlightColor{0x5A, 0x64, 0x64, 0x78};
constexpr plat::gui::Argb kArrowColor{0xFF, 0x80, 0x80, 0x80};

// The entry's geometry relative to the clock's horizontal centre and its top,
// for the clock text as the slider draws it ("hh:mm:ss AM" centred): the
// hit rectangle (left, top, right, bottom) and where the highlight goes.
struct FieldPlace {
    int left, top, right, bottom, highlightX, highlightY;
};
// Indexed by field minus one, so the order must follow the Field enum. The six pixels between
// neighbours belong to no field. The highlight's hexagon spans 10 to 50 from its origin, so the
// hours one at -93 covers -83 to -43, around the hit range -80 to -46.
constexpr FieldPlace kFields[] = {
    {-80, -6, -46, 27, -93, -5},  // hours
    {-40, -6, -6, 27, -53, -5},   // minutes
    {0, -6, 34, 27, -13, -5},     // seconds
    {40, -6, 80, 27, 30, -5},     // AM/PM
};
constexpr FieldPlace kUpArrow{-107, -2, -87, 8, -107, -2};
constexpr FieldPlace kDownArrow{-107, 14, -87, 24, -107, 14};

// Inside when left <= x < right and top <= y <= bottom.
bool Inside(const Rect& r, int x, int y) { return x >= r.x && x < r.x + r.w && y >= r.y && y <= r.y + r.h; }

// The character of a digit key (main row or keypad), 'A', 'P' or 0.
char KeyCharacter(int vk) {
    if (vk >= '0' && vk <= '9') return static_cast<char>(vk);
    // Keypad codes are shifted onto the digits: 0x67 gives '7'.
    if (vk >= 0x60 && vk <= 0x69) return static_cast<char>('0' + (vk - 0x60));
    if (vk == 'A' || vk == 'P') return static_cast<char>(vk);
    return 0;
}

// Reads two digits: position 3 of "07:45:30 PM" gives 45. A text too short for them gives 0.
int Number(const std::string& text, size_t at) {
    return text.size() >= at + 2 ? std::atoi(text.substr(at, 2).c_str()) : 0;
}

}  // namespace

// A clock at {200, 20, 400, 27} has its origin at (400, 20), which puts the hours field at {320,
// 14, 34, 33}.
Point Win32_WindowlessTimeSlider::EntryOrigin() const {
    const Rect c = clock_.GetRect();
    return {c.x + c.w / 2, c.y};
}

static Rect Place(Point o, const FieldPlace& p) {
    return {o.x + p.left, o.y + p.top, p.right - p.left, p.bottom - p.top};
}

Rect Win32_WindowlessTimeSlider::FieldRect(int field) const {
    if (field < kHours || field > kAmPm) return {};
    return Place(EntryOrigin(), kFields[field - 1]);
}
Rect Win32_WindowlessTimeSlider::UpArrowRect() const { return Place(EntryOrigin(), kUpArrow); }
Rect Win32_WindowlessTimeSlider::DownArrowRect() const { return Place(EntryOrigin(), kDownArrow); }

void Win32_WindowlessTimeSlider::DrawTimeEntry(plat::gui::Canvas& canvas) const {
    const Point o = EntryOrigin();
    if (!blinkHidden_ && field_ >= kHours && field_ <= kAmPm) {
        const FieldPlace& f = kFields[field_ - 1];
        const int hx = o.x + f.highlightX, hy = o.y + f.highlightY;
        std::vector<Point> hexagon = {{30, 30}, {10, 25}, {10, 5}, {30, 0}, {50, 5}, {50, 25}};
        for (Point& p : hexagon) p = {p.x + hx, p.y + hy};
        canvas.FillPolygon(hexagon, kHighlightColor);
    }
    // No arrows while typing, when they step no number; on AM/PM they still act as the P and A
    // keys.
    if (!typing_) {
        const Rect up = UpArrowRect(), down = DownArrowRect();
        canvas.FillPolygon({{up.x + 10, up.y}, {up.x + 20, up.y + 10}, {up.x, up.y + 10}}, kArrowColor);
        canvas.FillPolygon({{down.x + 10, down.y + 10}, {down.x, down.y}, {down.x + 20, down.y}}, kArrowColor);
    }
}

bool Win32_WindowlessTimeSlider::HandleTimeEntryClick(int x, int y) {
    const Rect up = UpArrowRect(), down = DownArrowRect();
    if (Inside(up, x, y) && entryMode_) ArrowUp();
    // False even after a step, so that the press goes on to the marker, which can lie lower in
    // this same column.
    if (x >= up.x && x < up.x + up.w) {
        if (Inside(down, x, y) && entryMode_) ArrowDown();
        return false;
    }
    for (int f = kHours; f <= kAmPm; ++f) {
        if (Inside(FieldRect(f), x, y)) {
            SelectField(f);
            Invalidate();
            return true;
        }
    }
    return false;
}

void Win32_WindowlessTimeSlider::SelectField(int field) {
    if (focusRequest_) focusRequest_();
    entryMode_ = true;
    arrowActive_ = false;
    switch (field) {
        case kHours: upMessage_ = slider_msg::kHoursUp, downMessage_ = slider_msg::kHoursDown; break;
        case kMinutes: upMessage_ = slider_msg::kMinutesUp, downMessage_ = slider_msg::kMinutesDown; break;
        case kSeconds: upMessage_ = slider_msg::kSecondsUp, downMessage_ = slider_msg::kSecondsDown; break;
        // AM/PM keeps the previous field's messages; they are not posted there, as the arrows
        // become typed letters.
        default: break;
    }
    field_ = field;
    PadFields();
}

// A lone digit is completed when the selection moves: 4 becomes 04. An empty field means untouched
// and stays empty, so ComposeEditText leaves its part of the clock alone.
void Win32_WindowlessTimeSlider::PadFields() {
    for (std::string* text : {&hours_, &minutes_, &seconds_}) {
        if (text->size() == 1) text->insert(0, "0");
    }
}

// Up on AM/PM chooses PM; on another field it steps that field through the
// parent, unless a typed time is being composed.
void Win32_WindowlessTimeSlider::ArrowUp() {
    if (field_ == kAmPm) return KeyChar('P');
    if (typing_ || field_ == kNoField) return;
    // Lets the mouse release over the control post the end of the step.
    arrowActive_ = true;
    PostWith(upMessage_, 0, 0);
}

void Win32_WindowlessTimeSlider::ArrowDown() {
    if (field_ == kAmPm) return KeyChar('A');
    if (typing_ || field_ == kNoField) return;
    arrowActive_ = true;
    PostWith(downMessage_, 0, 0);
}

void Win32_WindowlessTimeSlider::ArrowReleased() {
    arrowActive_ = false;
    PostWith(slider_msg::kStepEnded, 0, 0);
}

void Win32_WindowlessTimeSlider::PreviousField() {
    // Without a selected field this starts at the seconds; at the hours it stays there.
    if (field_ == kNoField) {
        SelectField(kSeconds);
    } else if (field_ - 1 >= kHours) {
        SelectField(field_ - 1);
    }
    PadFields();
    Invalidate();
}

void Win32_WindowlessTimeSlider::NextField() {
    if (field_ < kAmPm) SelectField(field_ + 1);
    if (editText_.compare(0, 2, "00") == 0) {
        editText_.replace(0, 2, "01");
        clock_.SetText(editText_);
    }
    PadFields();
    Invalidate();
}

// Typing 4 then 5 gives 45 and moves on; 7 alone gives 07 and moves on at once. A digit added to a
// field that is already full starts it afresh: 45 and then 3 leaves 3 waiting for a second digit,
// while 45 and then 8 gives 08.
void Win32_WindowlessTimeSlider::FieldDigit(std::string* text, char digit) {
    text->push_back(digit);
    if (text->size() == 1 && digit >= '6') *text = std::string("0") + digit;
    if (text->size() >= 3) *text = digit >= '6' ? std::string("0") + digit : std::string(1, digit);
    if (text->size() == 2) NextField();
}

// Overwrites the two-character slots of "hh:mm:ss AM" at 0, 3, 6 and 9. The length test keeps
// replace within the text, and a lone digit shows with a leading zero.
void Win32_WindowlessTimeSlider::ComposeEditText() {
    const std::pair<const std::string*, size_t> parts[] = {{&hours_, 0}, {&minutes_, 3}, {&seconds_, 6}, {&amPm_, 9}};
    for (const auto& [text, at] : parts) {
        if (text->empty() || editText_.size() < at + 2) continue;
        editText_.replace(at, 2, text->size() == 1 ? "0" + *text : text->substr(0, 2));
    }
    clock_.SetText(editText_);
}

void Win32_WindowlessTimeSlider::KeyChar(int virtualKey) {
    if (virtualKey == kEscape) {
        typing_ = false;
        entryMode_ = false;
        field_ = kNoField;
        StopBlink();
        hours_.clear(), minutes_.clear(), seconds_.clear(), amPm_.clear();
        Invalidate();
        return;
    }
    const char c = KeyCharacter(virtualKey);
    if (c == 0) {
        if (typing_) CommitTypedTime();
        return;
    }
    // The first key starts from the playing time, so fields left untyped keep its values. From
    // then on typing_ keeps SetPlayTime from overwriting the clock.
    if (!typing_) editText_ = FormatTime(model_->PlayTime());
    typing_ = true;
    const bool digit = c >= '0' && c <= '9';
    if (digit) StartBlink();
    if (digit && field_ == kHours) {
        // 1 then 1 gives 11 and moves to the minutes; 7 gives 07 and moves at once. 1 then 5 makes
        // 15, which no 12-hour clock has, so 5 stays and the hours remain selected. A digit after
        // a full field starts it again.
        hours_.push_back(c);
        if (hours_.size() == 1 && c >= '2') hours_ = std::string("0") + c;
        if (hours_.size() > 2) hours_ = c >= '2' ? std::string("0") + c : std::string(1, c);
        if (hours_.size() == 2) {
            const int value = std::atoi(hours_.c_str());
            if (value == 0 || value >= 13) {
                hours_ = hours_.substr(1);
            } else {
                SelectField(kMinutes);
            }
        }
    } else if (digit && field_ == kMinutes) {
        FieldDigit(&minutes_, c);
    } else if (digit && field_ == kSeconds) {
        FieldDigit(&seconds_, c);
    } else if (!digit && field_ == kAmPm) {
        StartBlink();
        amPm_ = c == 'A' ? "AM" : "PM";
    }
    ComposeEditText();
    Invalidate();
}

// The typed time belongs to the date on which the recorded range starts in the model's zone. 12:15
// AM becomes hour 0, 01:30 PM hour 13, and 12:05 PM stays 12. With an offset of -18000, 13:30
// typed is 18:30 UTC.
void Win32_WindowlessTimeSlider::CommitTypedTime() {
    const int32_t offset = model_->TzOffsetSeconds();
    int day = 0, month = 0, year = 0;
    WallClockTime(model_->RangeStart(), 0).GetDate(&day, &month, &year, offset);
    int hour = Number(editText_, 0);
    const int minute = Number(editText_, 3), second = Number(editText_, 6);
    const std::string suffix = editText_.size() >= 11 ? editText_.substr(9, 2) : "";
    if (hour == 12 && suffix == "AM") hour = 0;
    if (hour != 12 && suffix == "PM") hour += 12;
    // The civil time read as UTC, less the zone's offset, is its UTC time.
    const double epoch = WallClockTime(year, month, day, hour, minute, second, 0, 0).ToDouble() - offset;

    PostWith(slider_msg::kTypedTimeCommitting, 0, 0);
    // typing_ is still set here, so this call leaves the clock text alone; the text is written
    // below once typing has ended, which also covers a time the model does not accept as a change.
    SetPlayTime(epoch);
    PostWith(slider_msg::kTypedTimeApplied, 0, 0);

    // Emptied so the next entry does not carry these digits over; the selected field stays, ready
    // for more typing.
    hours_.clear(), minutes_.clear(), seconds_.clear(), amPm_.clear();
    StopBlink();
    typing_ = false;
    // The clock shows where playback is, which differs from the typed text
    // when the time was clamped into the day.
    clock_.SetText(FormatTime(model_->PlayTime()));
    Invalidate();
}
