#pragma once
#include <cstdint>

class QKeyEvent;

namespace plat::gui {

// Windows virtual-key codes, which stored hotkey files hold.
namespace vk {
constexpr int kShift = 16, kControl = 17, kMenu = 18;
constexpr int kLShift = 160, kRShift = 161, kLControl = 162, kRControl = 163, kLMenu = 164, kRMenu = 165;
}  // namespace vk

// Window-message numbers of key events.
constexpr uint32_t kWmKeyDown = 256, kWmKeyUp = 257, kWmSysKeyDown = 260, kWmSysKeyUp = 261;

// A Qt key (Qt::Key) with what the platform adds: the X keysym (0 when not
// known) and the evdev-based scan code (0 when not known). Left and right
// Shift, Ctrl and Alt come out as their own codes (kLShift ... kRMenu);
// keypad keys are told apart with keypad. 0 for a key without a code.
int VirtualKeyFor(int qtKey, bool keypad, uint32_t keysym, uint32_t scanCode);

// One key event as a window would have seen it: message number, the virtual
// key of wParam (the generic Shift/Ctrl/Alt code for a modifier, as Windows
// sends), the side-specific code, and the "extended" bit that marks right
// Ctrl and right Alt. The event also tells whether Ctrl, Alt or the
// Windows key was held (a command such as Ctrl+C or Alt+F; AltGr is not
// one) and whether the key types a printable character into a field.
// ctrl, shift and alt are the modifiers the window system says were held
// when the key went down or up, whichever window saw them change: a
// handler that matches key combinations reads them here rather than keep
// its own record of presses and releases, which misses those delivered to
// other windows.
struct KeyMessage {
    uint32_t message = 0;
    int vk = 0;
    int sideVk = 0;
    bool extended = false;
    bool commandModifier = false;
    bool typesCharacter = false;
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
};
// false for events that carry no virtual key.
bool ToKeyMessage(const QKeyEvent& event, KeyMessage* out);

// Which keys are down now, by side-specific code; fed with every key message
// the program sees, so a handler can ask whether left or right Shift is held.
class KeyboardState {
public:
    void Update(const KeyMessage& message);
    bool IsDown(int vk) const { return vk >= 0 && vk < 256 && down_[vk]; }
    void Clear();

private:
    bool down_[256] = {};
};

}  // namespace plat::gui
