#pragma once
#include <string>

namespace tessaly {

// The driver's priority class ("REALTIME", "HIGH", "ABOVE NORMAL", "NORMAL",
// "BELOW NORMAL", "IDLE", compared ignoring case) is kept as a nice offset
// for the driver's own threads only: the host's threads keep whatever
// priority the host gave them. False for an unknown name (nothing changes).
bool ApplyPriorityClass(const std::string& name);

// Called by each driver thread at its start, after it has set its level:
// moves the calling thread by the priority class's nice offset (clamped to
// the system's range). Raising needs a privilege: without it the thread
// keeps its priority and nothing is reported.
void ApplyPriorityClassToCurrentThread();

// The nice value of a class name; false for an unknown name.
bool NiceValueOfPriorityClass(const std::string& name, int* nice);

}  // namespace tessaly
