/*
 * Holds one process-wide hook in an atomic pointer; FileStep loads it once, so test and call
 * agree.
 */
#include "sealing/SealingFileSteps.h"

#include <atomic>

namespace sealing {

namespace {
std::atomic<FileStepHook> hook{nullptr};
}  // namespace

void SetFileStepHookForTesting(FileStepHook h) { hook.store(h); }

void FileStep(const char* step, const std::string& path) {
    if (FileStepHook h = hook.load()) h(step, path);
}

}  // namespace sealing
