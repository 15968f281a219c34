#pragma once
#include <string>

#include "platform/fs/process_lock.h"

// The recorder's program name.
inline constexpr const char* kRecorderProgramName = "Ostravel";
// How many recorders may run at once over one settings folder (the user's
// own, or the one PROGRAMDATA names): a third refuses to start.
inline constexpr int kMaxRunningRecorders = 2;

// A running recorder's place among them: the process lock
// (plat::fs::ProcessLock) of one of the files "Ostravel.instance<N>.lock",
// N from 1 to kMaxRunningRecorders, in the settings folder, held from the
// start until the process ends, however it ends. Counting the recorders
// asks the same files (CountRunningRecorders); nothing lists processes.
class RecorderInstanceSlot {
public:
    enum class Outcome {
        kTaken,
        kAllTaken,   // as many recorders as may run already run
        kUnchecked,  // no slot file could be made or locked (*error says why)
    };
    RecorderInstanceSlot() = default;
    RecorderInstanceSlot(const RecorderInstanceSlot&) = delete;
    RecorderInstanceSlot& operator=(const RecorderInstanceSlot&) = delete;

    // Takes the first free slot.
    Outcome Take(std::string* error);
    void Release();
    // The slot held, from 1; 0 when none.
    int Number() const { return number_; }

private:
    plat::fs::ProcessLock lock_;
    int number_ = 0;
};

// The recorders running over this settings folder: the slots held.
int CountRunningRecorders();
// The file of slot number (from 1); "" without a settings folder.
std::string RecorderInstanceLockPath(int number);
