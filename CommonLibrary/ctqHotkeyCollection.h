#pragma once
#include <memory>
#include <string>
#include <vector>

#include "CommonLibrary/ctqHotkey.h"

// The hotkeys of one job, in order, and the job's hotkey file
// "<root><job>/Hotkeys.dat", whose whole content is Serialize(): the records
// joined by '|', no header, no line end. Elements are owned; a pointer from
// GetHotkey is valid until the collection changes.
class ctqHotkeyCollection {
public:
    ctqHotkeyCollection() = default;
    ctqHotkeyCollection(const ctqHotkeyCollection&) = delete;
    ctqHotkeyCollection& operator=(const ctqHotkeyCollection&) = delete;

    long GetCount() const { return static_cast<long>(hotkeys_.size()); }
    // Null for an index outside 0..count-1.
    ctqHotkey* GetHotkey(int index) const;
    // An element with the same combination takes all fields of hotkey;
    // otherwise a copy is appended. False (nothing changes) when a text holds
    // '~' or '|', which the file cannot carry.
    bool AddHotkey(const ctqHotkey* hotkey);
    void RemoveHotkey(int index);
    void RemoveAll() { hotkeys_.clear(); }
    // Index of the last element with the same combination, -1 when none.
    long GetIndexIfAlreadyExists(const ctqHotkey* hotkey) const;

    std::string Serialize() const;
    // Adds (AddHotkey) the hotkey of every '|'-separated piece, in order; the
    // collection is not emptied first, so an empty or broken piece adds the
    // default hotkey (key 0).
    void FromSerialized(const std::string& text);

    // The hotkey file of a job: root (with or without a trailing separator)
    // + job + "/Hotkeys.dat".
    static std::string FilePath(const std::string& root, const std::string& job);
    // Reads the file and, when it could be read, makes the collection exactly
    // its content (hotkeys removed from the file are gone). createWhenMissing
    // makes an empty file first. False, with the collection unchanged, when
    // the file cannot be read.
    bool LoadFile(const std::string& path, bool createWhenMissing);
    // Replaces the file with Serialize() atomically.
    bool SaveFile(const std::string& path) const;

private:
    std::vector<std::unique_ptr<ctqHotkey>> hotkeys_;
};
