#pragma once
#include <string>
#include <vector>

// Named hotkey templates: hotkey files "<name>.dat" in the "hktemplates"
// folder of the settings folder. A name is letters, digits, "_", "-" and
// blanks only, so no name reaches outside the folder.
namespace hotkeytemplates {

// "" when there is no settings folder.
std::string DefaultFolder();
bool IsValidName(const std::string& name);
// folder/name.dat; "" for a name that is not valid.
std::string PathOf(const std::string& folder, const std::string& name);
// Creates the folder when missing and lists the names of its ".dat"
// files, sorted. False when the folder cannot be made or read.
bool Enumerate(const std::string& folder, std::vector<std::string>* names);
// Removes the template; false with the reason.
bool Remove(const std::string& folder, const std::string& name, std::string* reason);

}  // namespace hotkeytemplates
