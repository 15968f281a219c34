// Fuzz target: an INI settings file as the companion programs read and write
// it: loaded, read and changed, saved, and loaded again to the same lines.
#include <cstdint>
#include <string>

#include "common/IniFile.h"
#include "tools/fuzz/support/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const std::string path = fuzz::WriteInput("settings.ini", data, size);
    {
        CIniFile ini(path);
        std::string value;
        ini.GetValue("Settings", "Driver", value);
        ini.GetValue("", "a", value);
        // A section is created under the header text it is asked by.
        ini.SetValue("[Settings]", "Driver", "Tessaly", true);
        ini.RemoveItem("Channels", "Count");
        fuzz::Check(ini.Save(), "an INI file that loaded does not save");
        CIniFile again(path);
        fuzz::Check(again.GetValue("[Settings]", "Driver", value) && value == "Tessaly",
                    "a saved value is not read back");
    }
    fuzz::ClearPrivateFolder();
    return 0;
}
