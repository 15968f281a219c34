#pragma once
#include <string>

namespace tessaly {

// Sets the host process's scheduling priority from a priority class name
// ("REALTIME", "HIGH", "ABOVE NORMAL", "NORMAL", "BELOW NORMAL", "IDLE",
// compared ignoring case) as a nice value for each of its threads. Raising
// the priority needs a privilege: without it the process keeps its priority
// and nothing is reported. False for an unknown name (nothing changes).
bool ApplyPriorityClass(const std::string& name);

// The nice value of a class name; false for an unknown name.
bool NiceValueOfPriorityClass(const std::string& name, int* nice);

}  // namespace tessaly
