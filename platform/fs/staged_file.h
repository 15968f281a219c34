#pragma once
#include <cstddef>
#include <memory>
#include <string>

namespace plat::fs {

class StagedFileTemp;

// A file written under a temporary name beside its target and put in place
// only when it is whole: Commit fsyncs it, closes it (checked), renames it to
// the target and fsyncs the folder. Until then a reader or a crash never sees
// a part of it under the target's name, and an object destroyed without a
// commit removes its temporary file. Every write is checked.
class StagedFile {
public:
    explicit StagedFile(std::string target);
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Creates the temporary file; false when the folder does not take it.
    bool Open();
    // The descriptor of the temporary file (-1 before Open), for reads and
    // positioned writes of the caller's own.
    int fd() const;
    // Appends all bytes or fails (a full disk gives false with ENOSPC).
    bool Write(const void* data, size_t size);
    // With replace an existing target is replaced in one rename; without it
    // an existing target makes Commit fail and stays as it was. Without
    // syncFolder the folder is not flushed after the rename: a caller that
    // commits many files into one folder flushes it once after the last.
    bool Commit(bool replace, bool syncFolder = true);
    const std::string& target() const { return target_; }

private:
    std::string target_;
    std::unique_ptr<StagedFileTemp> temp_;
};

}  // namespace plat::fs
