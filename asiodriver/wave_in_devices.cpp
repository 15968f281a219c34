/*
 * Tests a prefix without regard to case; an empty prefix matches every name.
 */
#include "asiodriver/wave_in_devices.h"

#include <strings.h>

namespace tessaly {

bool BeginsWithIgnoringCase(const std::string& name, const std::string& prefix) {
    if (name.size() < prefix.size()) return false;
    return ::strncasecmp(name.c_str(), prefix.c_str(), prefix.size()) == 0;
}

}  // namespace tessaly
