#pragma once
#include <cstdint>
#include <string>

namespace testsupport {

// A small file system of its own (tmpfs) that a test fills and frees while a
// recorder writes to it. The mount lives in a mount namespace the calling
// process enters (it and the programs it starts later see it; nothing else
// does), so it goes with the process. Without the privilege to make one,
// Mount is false and why says so (the test skips). Call it before the process
// starts threads: without root a user namespace is needed, which only a
// process with one thread may enter.
class SmallDisk {
public:
    ~SmallDisk();
    // Mounts a tmpfs of sizeBytes at folder (made when missing).
    bool Mount(const std::string& folder, uint64_t sizeBytes, std::string* why);
    // Takes every free byte with a filler file; true when the disk is full.
    bool Fill();
    // Removes the filler: the space is back.
    bool Free();
    uint64_t FreeBytes() const;
    const std::string& Folder() const { return folder_; }

private:
    std::string folder_;
    std::string filler_;
};

}  // namespace testsupport
