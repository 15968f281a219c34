/*
 * Looks for a file name prefix after the last slash of each line in the process's memory map.
 */
#include "tools/testsupport/mapped_objects.h"

#include <fstream>

namespace testsupport {

bool IsMapped(const std::string& prefix) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const size_t slash = line.rfind('/');
        // Lines without a slash, such as [heap], name no file.
        if (slash != std::string::npos && line.compare(slash + 1, prefix.size(), prefix) == 0) return true;
    }
    return false;
}

}  // namespace testsupport
