/*
 * Chooses the version pass string, preferring the setting file to the built-in text.
 */
#include "CommonLibrary/CipherSettings.h"

#include "platform/fs/fs.h"
#include "platform/fs/path.h"

std::string VersionPassString() {
    std::string text;
    const std::string path = plat::path::Join(plat::fs::SettingsFolder(), kVersionPassStringSettingFile);
    if (plat::fs::ReadFile(path, &text, plat::fs::kMaxSettingsFileBytes)) {
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        // A file holding only line ends is empty by now and falls through to the built-in string.
        if (!text.empty()) return text;
    }
    return kDefaultVersionPassString;
}
