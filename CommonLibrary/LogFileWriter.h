#pragma once
#include <cstdint>
#include <string>

#include "platform/sync/mutex.h"

class SimpleLogMessage;

// Base of the log file writers. Records go into "<folder><base>_accumulating.<ext>"
// until it holds the maximum number of entries; then that file becomes
// "<folder><base>_prior.<ext>" (replacing the older one) and a fresh
// accumulating file starts, so the two files together hold the newest
// records. Only the log thread writes; the lock makes the accessors and Open
// safe against it.
class LogFileWriter {
public:
    explicit LogFileWriter(std::string extension);
    virtual ~LogFileWriter();
    LogFileWriter(const LogFileWriter&) = delete;
    LogFileWriter& operator=(const LogFileWriter&) = delete;

    // Closes an open file, keeps the names and the maximum (below 1: no
    // limit), creates the folder and opens the accumulating file, then writes
    // the opening record. True when the file is open.
    bool Open(const std::string& baseName, const std::string& folder, int32_t maxEntries);
    // Opens a fresh accumulating file, keeping a non-empty earlier one as the
    // prior file, and writes the header.
    virtual bool OpenFile();
    void Close();
    virtual bool Write(const SimpleLogMessage* record) = 0;
    virtual void WriteHeader() = 0;

    std::string GetBaseName();
    // Always ends in a separator.
    std::string GetFolder();
    int32_t GetEntryCount();
    int32_t GetMaxEntries();
    bool IsOpen();
    std::string GetAccumulatingPath();
    std::string GetPriorPath();

protected:
    // Writes the bytes to the open file; the caller holds lock_. False when
    // no file is open or nothing was written.
    bool WriteBytesLocked(const std::string& bytes);
    void CloseLocked();

    plat::Mutex lock_;
    int32_t entryCount_ = 0;
    int32_t maxEntries_ = 0;

private:
    std::string FilePath(const char* kind) const;

    const std::string extension_;
    int fd_ = -1;
    std::string path_;
    std::string baseName_;
    std::string folder_;
};
