/*
 * Add, Edit and Delete change a hotkey list in memory and report in a Result what happened and
 * whether the caller is to write the file. Their checks run before the first change, so a refusal
 * leaves the list as it was. Duplicates are found by the collection's own lookup, reserved
 * combinations by a table that also supplies the names in the refusal message. Merge adds one list
 * to another through the collection, and Copy is a Merge into an empty list.
 */
#include "utilities/lumbrot/HotkeyEditing.h"

#include <iterator>

namespace hotkeyediting {
namespace {

struct Reserved {
    bool ctrl, shift;
    int keyCode;
    const char* name;
};
constexpr Reserved kReserved[] = {
    {false, false, 114, "F3"},
    {true, false, 70, "Ctrl+F"},
    {true, true, 78, "Ctrl+Shift+N"},
    {true, true, 82, "Ctrl+Shift+R"},
    {true, true, 83, "Ctrl+Shift+S"},
};

}  // namespace

bool IsReservedCombination(const ctqHotkey& h) {
    // Key code and both modifiers must match exactly: 70 with Ctrl is reserved, 70 with Ctrl and
    // Shift is not.
    for (const Reserved& r : kReserved)
        if (h._nKeyCode == r.keyCode && h._bCtrl == r.ctrl && h._bShift == r.shift) return true;
    return false;
}

std::string ReservedMessage() {
    std::string names;
    const size_t count = std::size(kReserved);
    for (size_t i = 0; i < count; ++i) {
        // With five names, i = 1 to 3 get ", " in front and i = 4, the last, gets " and ".
        if (i > 0) names += i + 1 == count ? " and " : ", ";
        names += kReserved[i].name;
    }
    return std::string(kReservedText) + " The keys the annotation window keeps for itself are " + names + ".";
}

Result Add(ctqHotkeyCollection& hotkeys, const ctqHotkey& hotkey) {
    if (!hotkey.HasStorableTexts()) return Result{Outcome::kBadText, -1, false};
    // Looked up before the reserved check, so a reserved combination already in the list is
    // answered as a duplicate, without a save.
    const long duplicate = hotkeys.GetIndexIfAlreadyExists(&hotkey);
    if (duplicate >= 0) return Result{Outcome::kDuplicate, duplicate, false};
    // The file is rewritten even when the hotkey is refused.
    if (IsReservedCombination(hotkey)) return Result{Outcome::kReserved, -1, true};
    hotkeys.AddHotkey(&hotkey);
    // No duplicate was found, so the hotkey went to the end and its row is the last index.
    return Result{Outcome::kDone, hotkeys.GetCount() - 1, true};
}

Result Edit(ctqHotkeyCollection& hotkeys, long row, const ctqHotkey& edited) {
    ctqHotkey* target = hotkeys.GetHotkey(static_cast<int>(row));
    if (!target) return Result{Outcome::kNoRow, -1, false};
    if (!edited.HasStorableTexts()) return Result{Outcome::kBadText, -1, false};
    const long duplicate = hotkeys.GetIndexIfAlreadyExists(&edited);
    // A match on the row itself is no conflict; otherwise changing only the texts of a row would
    // be refused.
    if (duplicate >= 0 && duplicate != row) return Result{Outcome::kDuplicate, duplicate, false};
    // Overwrites the object the list holds, so the row keeps its place.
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

std::string DeleteQuestion(const ctqHotkey& hotkey) {
    std::string texts;
    // "Judge" and "Ruling" give ("Judge", "Ruling"); the opening bracket goes with the first text
    // that is not empty, and with two empty texts no brackets appear.
    for (const std::string* text : {&hotkey._sSpeakerText, &hotkey._sEventText}) {
        if (text->empty()) continue;
        texts += (texts.empty() ? " (\"" : ", \"") + *text + "\"";
    }
    if (!texts.empty()) texts += ")";
    return "Delete the hotkey " + hotkey.GetKeyDescription() + texts + "?";
}

}  // namespace hotkeyediting
