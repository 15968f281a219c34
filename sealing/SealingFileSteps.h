#pragma once
#include <string>

// Every file operation of sealing announces itself here first (the step's
// name and the path it works on), so that a test can end the process at any
// step and check what a crash there leaves behind. Without a hook (the
// program's case) a step costs one atomic load.
namespace sealing {

using FileStepHook = void (*)(const char* step, const std::string& path);
// Set while no operation runs.
void SetFileStepHookForTesting(FileStepHook hook);
void FileStep(const char* step, const std::string& path);

}  // namespace sealing
