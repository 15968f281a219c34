#pragma once
#include <string>

namespace plat::fs {

// The mark a recording program keeps on a media file for as long as it may
// still write into it: an exclusive flock on a descriptor of its own, so the
// writer may close and reopen its file meanwhile (the channel writer does,
// every few kilobytes) and the mark stays. A program about to cut or remove
// recordings (a seal) asks IsBeingWritten first and leaves a marked file
// alone. The mark goes with the process, so a recorder that crashed leaves
// none. It holds between processes of one machine (and on file systems that
// carry flock); it never keeps anyone from reading the file.
class WritingLock {
public:
    WritingLock() = default;
    ~WritingLock() { Release(); }
    WritingLock(WritingLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    WritingLock& operator=(WritingLock&& other) noexcept;
    WritingLock(const WritingLock&) = delete;
    WritingLock& operator=(const WritingLock&) = delete;

    // Marks the regular file at path (never following a link). False when it
    // cannot be opened or another descriptor holds the mark.
    bool Take(const std::string& path);
    void Release();
    bool IsHeld() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Whether a WritingLock of any descriptor (in this or another process) marks
// the file at path. A file that cannot be opened is not being written.
bool IsBeingWritten(const std::string& path);

}  // namespace plat::fs
