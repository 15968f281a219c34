#pragma once
#include <string>

namespace testsupport {

// Whether this process has a shared object whose file name starts with
// prefix ("libpulse.so") mapped now (from /proc/self/maps).
bool IsMapped(const std::string& prefix);

}  // namespace testsupport
