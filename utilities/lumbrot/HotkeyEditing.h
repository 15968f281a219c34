#pragma once
#include <memory>
#include <string>

#include "CommonLibrary/ctqHotkeyCollection.h"

// The editor's rules over a job's hotkeys: what Add, Edit and Delete do to
// the list, and the messages a refusal shows. Every change is saved by the
// caller, also after a hotkey refused as a reserved combination.
namespace hotkeyediting {

inline constexpr const char* kDuplicateText = "This modification would make a duplicate hotkey.";
inline constexpr const char* kReservedText =
    "The hotkey code you have entered is already a system assigned hotkey, please create a different hotkey "
    "combination.";
inline constexpr const char* kSeparatorText =
    "The speaker and note texts cannot hold \"~\" or \"|\": the hotkey file uses them to separate its fields.";

// F3 alone, Ctrl+F, Ctrl+Shift+N, Ctrl+Shift+R and Ctrl+Shift+S: the
// annotation window's own keys.
bool IsReservedCombination(const ctqHotkey& hotkey);
// kReservedText followed by the reserved keys' names, what a refusal shows.
std::string ReservedMessage();

enum class Outcome {
    kDone,       // the list changed
    kDuplicate,  // refused: another row has the combination (row says which)
    kReserved,   // refused: a reserved combination (Add only)
    kBadText,    // refused: a text holds "~" or "|"
    kNoRow,      // nothing selected
};
struct Result {
    Outcome outcome = Outcome::kDone;
    long row = -1;  // the duplicate's row
    // Whether the caller saves the file now.
    bool save = false;
};

Result Add(ctqHotkeyCollection& hotkeys, const ctqHotkey& hotkey);
// The row takes the edited values unless another row has its combination;
// reserved combinations are not checked here.
Result Edit(ctqHotkeyCollection& hotkeys, long row, const ctqHotkey& edited);
Result Delete(ctqHotkeyCollection& hotkeys, long row);
// The template's hotkeys replace those of the same combination; the others
// are appended.
void Merge(ctqHotkeyCollection& hotkeys, const ctqHotkeyCollection& from);
// A copy (the collection cannot be copied).
std::unique_ptr<ctqHotkeyCollection> Copy(const ctqHotkeyCollection& hotkeys);

// The list's row texts.
std::string FlagText(bool flag);
// What Delete asks before a hotkey goes: the key and its texts.
std::string DeleteQuestion(const ctqHotkey& hotkey);

}  // namespace hotkeyediting
