#pragma once
#include <string>

// HestlerSettings.xml in the settings folder: root element
// "HestlerSettings" with one child "rootDataFolder", the folder that holds
// one folder per job.
namespace hestlersettings {

inline constexpr const char* kFileName = "HestlerSettings.xml";

// The file in the settings folder; "" when there is no settings folder.
std::string DefaultPath();
// "Recorded Content" in the user's home folder.
std::string DefaultRootFolder();

struct Loaded {
    std::string root;  // "" when the file is missing, unreadable or has none
    // A file that did not parse is renamed aside (never written over);
    // its new name, for the user.
    std::string setAside;
};
Loaded Load(const std::string& path);
// Creates the root and its missing parents, then replaces the file
// atomically. False with the reason when either fails.
bool SaveRoot(const std::string& path, const std::string& root, std::string* reason);

}  // namespace hestlersettings
