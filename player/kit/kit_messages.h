#pragma once
#include <cstdint>

#include "platform/messages/message.h"

// Message numbers a kit window's ProcessWindowsMessage receives for the
// pointer and keyboard, with the same values as the messages the window
// tables of the player are written against. Pointer positions come packed
// as the low (x) and high (y) signed 16 bits of lParam.
namespace kit {

// Key messages carry the virtual-key code (platform/gui/virtual_keys.h).
inline constexpr uint32_t kKeyDown = 0x0100;
inline constexpr uint32_t kKeyUp = 0x0101;
inline constexpr uint32_t kMouseMove = 0x0200;
inline constexpr uint32_t kLeftButtonDown = 0x0201;
inline constexpr uint32_t kLeftButtonUp = 0x0202;
inline constexpr uint32_t kLeftButtonDoubleClick = 0x0203;
inline constexpr uint32_t kRightButtonDown = 0x0204;
inline constexpr uint32_t kRightButtonUp = 0x0205;
// A menu or accelerator command (the id in wParam's low 16 bits), a hot key
// (wParam the id, the virtual key in lParam's high 16 bits).
inline constexpr uint32_t kCommand = 0x0111;
inline constexpr uint32_t kHotKey = 0x0312;
// The first number windows of the player use for their own messages.
inline constexpr uint32_t kUser = 0x0400;

inline plat::msg::LParam PackPoint(int x, int y) {
    return static_cast<plat::msg::LParam>((static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16) |
                                          static_cast<uint16_t>(x));
}
inline int PointX(plat::msg::LParam l) { return static_cast<int16_t>(static_cast<uint32_t>(l) & 0xFFFF); }
inline int PointY(plat::msg::LParam l) { return static_cast<int16_t>((static_cast<uint32_t>(l) >> 16) & 0xFFFF); }

}  // namespace kit
