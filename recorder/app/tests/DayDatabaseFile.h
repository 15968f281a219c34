#pragma once
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// One "annotation" element of a day database file as it stands in the file:
// its attributes in file order and its text.
struct DayDatabaseEntry {
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string text;
    std::string Attribute(const std::string& name) const;
    std::vector<std::string> AttributeNames() const;
};
// The annotation elements of the file, in file order (none when unreadable).
std::vector<DayDatabaseEntry> ReadDayDatabase(const std::string& path);

}  // namespace testsupport
