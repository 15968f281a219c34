/*
 * Limits and counts the running recorders by means of numbered lock files, one for each slot from
 * 1 to kMaxRunningRecorders. Take holds the first lock it can get, and CountRunningRecorders asks
 * which of the same paths are held, so both depend on RecorderInstanceLockPath giving the same
 * names.
 */
#include "CommonLibrary/RecorderInstances.h"

#include "CommonLibrary/SystemHelpers.h"
#include "platform/fs/path.h"

std::string RecorderInstanceLockPath(int number) {
    const std::string folder = GetProgramDataFolder("Tamberlo", "Recorder");
    if (folder.empty()) return {};
    return plat::path::Join(folder, std::string(kRecorderProgramName) + ".instance" + std::to_string(number) + ".lock");
}

RecorderInstanceSlot::Outcome RecorderInstanceSlot::Take(std::string* error) {
    // A slot already held is given up first, so the search starts again from 1.
    Release();
    std::string failure;
    bool unchecked = false;
    for (int n = 1; n <= kMaxRunningRecorders; ++n) {
        const std::string path = RecorderInstanceLockPath(n);
        if (path.empty()) {
            failure = "there is no settings folder";
            unchecked = true;
            break;
        }
        std::string why;
        switch (lock_.TryTake(path, &why)) {
            case plat::fs::ProcessLock::Result::kTaken:
                number_ = n;
                return Outcome::kTaken;
            case plat::fs::ProcessLock::Result::kHeldElsewhere:
                continue;
            case plat::fs::ProcessLock::Result::kFailed:
                // A slot that cannot be had says nothing about the others.
                if (failure.empty()) failure = why;
                // kAllTaken is reported only if each slot was found held elsewhere. If slot 1 is
                // held and slot 2 fails, a free slot 3 is still taken; otherwise the outcome is
                // kUnchecked with the reason from slot 2.
                unchecked = true;
                continue;
        }
    }
    if (!unchecked) return Outcome::kAllTaken;
    if (error) *error = failure;
    return Outcome::kUnchecked;
}

void RecorderInstanceSlot::Release() {
    lock_.Release();
    number_ = 0;
}

int CountRunningRecorders() {
    int running = 0;
    // Looks at each slot without stopping at a free one, since a recorder that ended can leave a
    // gap below one still running.
    for (int n = 1; n <= kMaxRunningRecorders; ++n) {
        const std::string path = RecorderInstanceLockPath(n);
        if (!path.empty() && plat::fs::IsProcessLockHeld(path)) ++running;
    }
    return running;
}
