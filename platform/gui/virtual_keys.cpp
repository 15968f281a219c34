/*
 * Turns Qt key events into Windows-style virtual key codes and messages, and records which codes
 * are down. ToKeyMessage asks VirtualKeyFor for the code that tells left from right, then derives
 * the generic code, the message kind and the modifier flags from it and the event.
 * KeyboardState::Update takes such messages in the order they happen and keeps the side codes and
 * the generic codes in agreement.
 */
#include "platform/gui/virtual_keys.h"

#include <QKeyEvent>

#include <algorithm>

namespace plat::gui {
namespace {

// X keysyms of the modifiers; the offscreen platform gives none, so the
// evdev scan codes (+8, as X numbers them) decide there.
struct SideKey {
    uint32_t keysym;
    uint32_t scanCode;
    int vk;
};
constexpr SideKey kSideKeys[] = {
    {0xffe1, 50, vk::kLShift},    {0xffe2, 62, vk::kRShift},     {0xffe3, 37, vk::kLControl},
    {0xffe4, 105, vk::kRControl}, {0xffe9, 64, vk::kLMenu},      {0xffea, 108, vk::kRMenu},
    {0xfe03, 108, vk::kRMenu},  // AltGr
};

// A keysym, when there is one, decides alone; the scan code counts only when the keysym is 0. So
// keysym 0 with scan code 105 gives the right Control, while an unlisted keysym goes straight to
// the left key.
int SideVirtualKey(int genericVk, uint32_t keysym, uint32_t scanCode) {
    for (const SideKey& key : kSideKeys) {
        if (keysym != 0 && key.keysym == keysym) return key.vk;
    }
    for (const SideKey& key : kSideKeys) {
        if (keysym == 0 && scanCode != 0 && key.scanCode == scanCode) return key.vk;
    }
    // Side unknown: the left key, which is what most keyboards press.
    return genericVk == vk::kShift ? vk::kLShift : genericVk == vk::kControl ? vk::kLControl : vk::kLMenu;
}

struct KeyPair {
    int qtKey;
    int vk;
};
// Keys whose code does not follow from a range; shifted symbols map to the
// key that types them on a US layout.
constexpr KeyPair kTable[] = {
    {Qt::Key_Backspace, 8},  {Qt::Key_Tab, 9},       {Qt::Key_Backtab, 9},     {Qt::Key_Clear, 12},
    {Qt::Key_Return, 13},    {Qt::Key_Enter, 13},    {Qt::Key_Pause, 19},      {Qt::Key_CapsLock, 20},
    {Qt::Key_Escape, 27},    {Qt::Key_Space, 32},    {Qt::Key_PageUp, 33},     {Qt::Key_PageDown, 34},
    {Qt::Key_End, 35},       {Qt::Key_Home, 36},     {Qt::Key_Left, 37},       {Qt::Key_Up, 38},
    {Qt::Key_Right, 39},     {Qt::Key_Down, 40},     {Qt::Key_Print, 44},      {Qt::Key_Insert, 45},
    {Qt::Key_Delete, 46},    {Qt::Key_Help, 47},     {Qt::Key_Super_L, 91},    {Qt::Key_Super_R, 92},
    {Qt::Key_Menu, 93},      {Qt::Key_NumLock, 144}, {Qt::Key_ScrollLock, 145},
    {Qt::Key_Semicolon, 186}, {Qt::Key_Colon, 186},  {Qt::Key_Equal, 187},     {Qt::Key_Plus, 187},
    {Qt::Key_Comma, 188},    {Qt::Key_Less, 188},    {Qt::Key_Minus, 189},     {Qt::Key_Underscore, 189},
    {Qt::Key_Period, 190},   {Qt::Key_Greater, 190}, {Qt::Key_Slash, 191},     {Qt::Key_Question, 191},
    {Qt::Key_QuoteLeft, 192}, {Qt::Key_AsciiTilde, 192}, {Qt::Key_BracketLeft, 219},
    {Qt::Key_BraceLeft, 219}, {Qt::Key_Backslash, 220}, {Qt::Key_Bar, 220},    {Qt::Key_BracketRight, 221},
    {Qt::Key_BraceRight, 221}, {Qt::Key_Apostrophe, 222}, {Qt::Key_QuoteDbl, 222},
    {Qt::Key_Exclam, '1'},   {Qt::Key_At, '2'},      {Qt::Key_NumberSign, '3'}, {Qt::Key_Dollar, '4'},
    {Qt::Key_Percent, '5'},  {Qt::Key_AsciiCircum, '6'}, {Qt::Key_Ampersand, '7'}, {Qt::Key_Asterisk, '8'},
    {Qt::Key_ParenLeft, '9'}, {Qt::Key_ParenRight, '0'},
};

// Keypad keys: digits and operators have their own codes.
int KeypadKey(int qtKey) {
    // Keypad 5 gives 96 + 5 = 101, where the 5 of the main row gives 53.
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return 96 + (qtKey - Qt::Key_0);
    switch (qtKey) {
        case Qt::Key_Asterisk: return 106;
        case Qt::Key_Plus: return 107;
        case Qt::Key_Minus: return 109;
        case Qt::Key_Period: return 110;
        case Qt::Key_Comma: return 110;
        case Qt::Key_Slash: return 111;
        // 0 sends VirtualKeyFor on to the ordinary codes, so the keypad's Enter still becomes 13.
        default: return 0;
    }
}

}  // namespace

// Returns 0 for a key without a code. The order matters: the keypad has to be tried before the
// digit range, which would otherwise claim its digits.
int VirtualKeyFor(int qtKey, bool keypad, uint32_t keysym, uint32_t scanCode) {
    switch (qtKey) {
        case Qt::Key_Shift: return SideVirtualKey(vk::kShift, keysym, scanCode);
        case Qt::Key_Control: return SideVirtualKey(vk::kControl, keysym, scanCode);
        case Qt::Key_Alt: return SideVirtualKey(vk::kMenu, keysym, scanCode);
        case Qt::Key_AltGr: return vk::kRMenu;
        default: break;
    }
    if (keypad) {
        if (const int code = KeypadKey(qtKey)) return code;
    }
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return 'A' + (qtKey - Qt::Key_A);
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return '0' + (qtKey - Qt::Key_0);
    // F1 is 112, so F10 is 112 + 9 = 121, the number ToKeyMessage tests for.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return 112 + (qtKey - Qt::Key_F1);
    for (const KeyPair& pair : kTable) {
        if (pair.qtKey == qtKey) return pair.vk;
    }
    return 0;
}

bool ToKeyMessage(const QKeyEvent& event, KeyMessage* out) {
    const bool keypad = event.modifiers().testFlag(Qt::KeypadModifier);
    const int side = VirtualKeyFor(event.key(), keypad, event.nativeVirtualKey(), event.nativeScanCode());
    // Returns before out is touched, so the caller's message keeps its old contents.
    if (side == 0) return false;
    KeyMessage message;
    message.sideVk = side;
    message.vk = side;
    // For a sided modifier vk becomes the generic code while sideVk keeps the side; for other keys
    // the two stay equal.
    if (side == vk::kLShift || side == vk::kRShift) message.vk = vk::kShift;
    if (side == vk::kLControl || side == vk::kRControl) message.vk = vk::kControl;
    if (side == vk::kLMenu || side == vk::kRMenu) message.vk = vk::kMenu;
    message.extended = side == vk::kRControl || side == vk::kRMenu;
    // Whatever is not a key press counts as a release, so callers should pass key events of these
    // two kinds only.
    const bool down = event.type() == QEvent::KeyPress;
    // Alt held (or Alt itself, or F10) makes a "system" key as on Windows,
    // unless Ctrl is held too.
    const Qt::KeyboardModifiers mods = event.modifiers();
    // Alt+A is a system key, but Ctrl+Alt+A is an ordinary one.
    const bool sys = (message.vk == vk::kMenu || mods.testFlag(Qt::AltModifier) || side == 121) &&
                     !mods.testFlag(Qt::ControlModifier);
    message.message = down ? (sys ? kWmSysKeyDown : kWmKeyDown) : (sys ? kWmSysKeyUp : kWmKeyUp);
    // Shift is not counted, so Shift+A can still type a character.
    message.commandModifier =
        mods.testFlag(Qt::ControlModifier) || mods.testFlag(Qt::AltModifier) || mods.testFlag(Qt::MetaModifier);
    message.ctrl = mods.testFlag(Qt::ControlModifier);
    message.shift = mods.testFlag(Qt::ShiftModifier);
    message.alt = mods.testFlag(Qt::AltModifier);
    const QString text = event.text();
    // The empty check is needed because all_of is true for an empty text. Control characters, such
    // as the carriage return of Enter, are not printable and do not count.
    message.typesCharacter = down && !message.commandModifier && !text.isEmpty() &&
                             std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPrint(); });
    *out = message;
    return true;
}

void KeyboardState::Update(const KeyMessage& message) {
    // Keeps the index between 1 and 255.
    if (message.sideVk <= 0 || message.sideVk >= 256) return;
    const bool down = message.message == kWmKeyDown || message.message == kWmSysKeyDown;
    down_[message.sideVk] = down;
    if (message.vk != message.sideVk) {
        // The generic code is down while either side is.
        const int left = message.vk == vk::kShift ? vk::kLShift : message.vk == vk::kControl ? vk::kLControl : vk::kLMenu;
        // Relies on each right code being one above its left code, and on the side having been
        // stored above. Releasing the right Shift while the left is held leaves the generic Shift
        // down.
        down_[message.vk] = down_[left] || down_[left + 1];
    }
}

// Clears side and generic codes together, so no generic code stays down without its side.
void KeyboardState::Clear() {
    for (bool& key : down_) key = false;
}

}  // namespace plat::gui
