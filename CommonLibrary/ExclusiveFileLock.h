#pragma once
#include "platform/fs/file_lock.h"

// The lock every program of the suite takes around reading, changing and
// replacing a file that holds the only copy of data (the day annotation
// databases, the recorder configuration): the platform's inter-process file
// lock (plat::fs::FileLock), under the name the foundation's callers use.
class ExclusiveFileLock : public plat::fs::FileLock {};
