#pragma once
#include <cstdint>
#include <string>

// One hotkey of the annotation window: a key combination (Shift, Ctrl and a
// Windows virtual-key code) bound to a speaker text and an event text.
//
// Its text form is one record of the hotkey file:
// "autoSubmit~autoTab~shift~ctrl~keyCode~speaker~event~" (flags 0 or 1). A
// tilde or a vertical bar cannot be stored in a text (the file has no
// escaping); IsStorableText tells, and the collection refuses such hotkeys.
class ctqHotkey {
public:
    ctqHotkey() = default;
    explicit ctqHotkey(const ctqHotkey* other);
    // Parses one record; fewer than eight tilde-separated fields give the
    // default hotkey.
    explicit ctqHotkey(const std::string& text);

    void Clone(const ctqHotkey* other);
    // Same combination: Shift, Ctrl and key code equal (texts and the auto
    // flags are not compared).
    bool Compare(const ctqHotkey* other) const;
    std::string Serialize() const;
    // "CTRL  SHIFT  F5", "SHIFT  A", "A"; a key without a name is "N/A".
    std::string GetKeyDescription() const;
    // False when the text holds '~' or '|'.
    static bool IsStorableText(const std::string& text);
    bool HasStorableTexts() const { return IsStorableText(_sSpeakerText) && IsStorableText(_sEventText); }

    std::string _sSpeakerText;
    std::string _sEventText;
    bool _bShift = false;
    bool _bCtrl = false;
    bool _bAutoSubmit = false;
    bool _bAutoTab = false;
    int32_t _nKeyCode = 0;
};
