#pragma once

namespace testsupport {

// How many threads this process has now (entries of /proc/self/task).
int ThreadCount();
// How many of them carry that name (their comm, at most 15 characters).
int ThreadsNamed(const char* name);

}  // namespace testsupport
