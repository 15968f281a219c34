// Fuzz target: a job's hotkey file, read from its text and from disk as the
// recorder and the hotkey editor read it, and written back.
#include <cstdint>
#include <string>

#include "CommonLibrary/ctqHotkeyCollection.h"
#include "tools/fuzz/support/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    ctqHotkeyCollection fromText;
    fromText.FromSerialized(text);
    // Every stored record takes at least one byte of the file.
    fuzz::Check(static_cast<size_t>(fromText.GetCount()) <= size + 1, "more hotkeys than the text could hold");
    for (long i = 0; i < fromText.GetCount(); ++i) fuzz::Check(fromText.GetHotkey(static_cast<int>(i)), "a hole");

    // What the collection writes, it reads back to the same text.
    const std::string written = fromText.Serialize();
    ctqHotkeyCollection again;
    again.FromSerialized(written);
    fuzz::Check(again.Serialize() == written, "a written hotkey file does not read back the same");

    const std::string path = fuzz::WriteInput("Hotkeys.dat", data, size);
    ctqHotkeyCollection fromFile;
    if (fromFile.LoadFile(path, false)) fromFile.SaveFile(path);
    fuzz::ClearPrivateFolder();
    return 0;
}
