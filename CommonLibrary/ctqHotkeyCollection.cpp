/*
 * Keeps an ordered list of owned hotkeys and moves it to and from the job's file. Single additions
 * and parsed records both pass through AddHotkey, which checks the texts and merges equal
 * combinations. Loading clears the list only once the file has been read.
 */
#include "CommonLibrary/ctqHotkeyCollection.h"

#include <fcntl.h>
#include <unistd.h>

#include "CommonLibrary/StringParser.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"

ctqHotkey* ctqHotkeyCollection::GetHotkey(int index) const {
    if (index < 0 || index >= GetCount()) return nullptr;
    return hotkeys_[static_cast<size_t>(index)].get();
}

bool ctqHotkeyCollection::AddHotkey(const ctqHotkey* hotkey) {
    if (!hotkey || !hotkey->HasStorableTexts()) return false;
    const long index = GetIndexIfAlreadyExists(hotkey);
    if (index >= 0) {
        // Overwriting in place keeps the element's position and its address.
        hotkeys_[static_cast<size_t>(index)]->Clone(hotkey);
    } else {
        hotkeys_.push_back(std::make_unique<ctqHotkey>(hotkey));
    }
    return true;
}

void ctqHotkeyCollection::RemoveHotkey(int index) {
    if (index < 0 || index >= GetCount()) return;
    hotkeys_.erase(hotkeys_.begin() + index);
}

long ctqHotkeyCollection::GetIndexIfAlreadyExists(const ctqHotkey* hotkey) const {
    long found = -1;
    for (size_t i = 0; i < hotkeys_.size(); ++i) {
        // Callers can edit an element through GetHotkey, so two may share a combination; the scan
        // runs to the end to find the last.
        if (hotkeys_[i]->Compare(hotkey)) found = static_cast<long>(i);
    }
    return found;
}

std::string ctqHotkeyCollection::Serialize() const {
    std::string text;
    for (size_t i = 0; i < hotkeys_.size(); ++i) {
        if (i) text += '|';
        text += hotkeys_[i]->Serialize();
    }
    return text;
}

void ctqHotkeyCollection::FromSerialized(const std::string& text) {
    std::vector<std::string> pieces;
    CStringParser::Split(pieces, text, static_cast<unsigned char>('|'));
    for (const std::string& piece : pieces) {
        const ctqHotkey hotkey(piece);
        // When two pieces have the same combination, the later one's fields win at the earlier
        // one's position.
        AddHotkey(&hotkey);
    }
}

std::string ctqHotkeyCollection::FilePath(const std::string& root, const std::string& job) {
    return plat::path::Join(plat::path::Join(root, job), "Hotkeys.dat");
}

bool ctqHotkeyCollection::LoadFile(const std::string& path, bool createWhenMissing) {
    if (createWhenMissing) {
        // Without O_TRUNC an existing file keeps its content; the open serves only to create a
        // missing one.
        const int fd = plat::fs::OpenRegularFileForWriting(path, O_WRONLY | O_CREAT);
        if (fd >= 0) ::close(fd);
    }
    // A job without hotkeys has no file: that is not worth a diagnostic line.
    if (!plat::fs::Exists(path)) return false;
    std::string text;
    if (!plat::fs::ReadFile(path, &text, plat::fs::kMaxSettingsFileBytes)) return false;
    // FromSerialized only adds, so the old hotkeys have to go first.
    RemoveAll();
    FromSerialized(text);
    return true;
}

bool ctqHotkeyCollection::SaveFile(const std::string& path) const {
    return plat::fs::ReplaceFileAtomically(path, Serialize());
}
