#include "utilities/lumbrot/HotkeyEditing.h"

namespace hotkeyediting {
namespace {

constexpr int kF3 = 114, kF = 70, kN = 78, kR = 82, kS = 83;

}  // namespace

bool IsReservedCombination(const ctqHotkey& h) {
    if (h._nKeyCode == kF3 && !h._bCtrl && !h._bShift) return true;
    if (h._nKeyCode == kF && h._bCtrl && !h._bShift) return true;
    return h._bCtrl && h._bShift && (h._nKeyCode == kN || h._nKeyCode == kR || h._nKeyCode == kS);
}

Result Add(ctqHotkeyCollection& hotkeys, const ctqHotkey& hotkey) {
    if (!hotkey.HasStorableTexts()) return Result{Outcome::kBadText, -1, false};
    const long duplicate = hotkeys.GetIndexIfAlreadyExists(&hotkey);
    if (duplicate >= 0) return Result{Outcome::kDuplicate, duplicate, false};
    // The file is rewritten even when the hotkey is refused.
    if (IsReservedCombination(hotkey)) return Result{Outcome::kReserved, -1, true};
    hotkeys.AddHotkey(&hotkey);
    return Result{Outcome::kDone, hotkeys.GetCount() - 1, true};
}

Result Edit(ctqHotkeyCollection& hotkeys, long row, const ctqHotkey& edited) {
    ctqHotkey* target = hotkeys.GetHotkey(static_cast<int>(row));
    if (!target) return Result{Outcome::kNoRow, -1, false};
    if (!edited.HasStorableTexts()) return Result{Outcome::kBadText, -1, false};
    const long duplicate = hotkeys.GetIndexIfAlreadyExists(&edited);
    if (duplicate >= 0 && duplicate != row) return Result{Outcome::kDuplicate, duplicate, false};
    target->Clone(&edited);
    return Result{Outcome::kDone, row, true};
}

Result Delete(ctqHotkeyCollection& hotkeys, long row) {
    if (!hotkeys.GetHotkey(static_cast<int>(row))) return Result{Outcome::kNoRow, -1, false};
    hotkeys.RemoveHotkey(static_cast<int>(row));
    return Result{Outcome::kDone, -1, true};
}

void Merge(ctqHotkeyCollection& hotkeys, const ctqHotkeyCollection& from) {
    for (long i = 0; i < from.GetCount(); ++i) hotkeys.AddHotkey(from.GetHotkey(static_cast<int>(i)));
}

std::unique_ptr<ctqHotkeyCollection> Copy(const ctqHotkeyCollection& hotkeys) {
    auto copy = std::make_unique<ctqHotkeyCollection>();
    Merge(*copy, hotkeys);
    return copy;
}

std::string FlagText(bool flag) { return flag ? "true" : "false"; }

}  // namespace hotkeyediting
