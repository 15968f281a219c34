#pragma once

namespace testsupport {

// How many threads this process has now (entries of /proc/self/task).
int ThreadCount();

}  // namespace testsupport
