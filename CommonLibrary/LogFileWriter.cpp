/*
 * Opens, rotates and closes the accumulating log file and writes bytes to it, while a derived
 * class formats the records. Open stores the names under lock_ and calls OpenFile, which moves an
 * earlier file aside and has the derived class write the header. OpenFile locks lock_ again while
 * Open holds it, so lock_ has to be re-entrant. A negative fd_ marks the file as closed.
 */
#include "CommonLibrary/LogFileWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "CommonLibrary/FoundationWarnings.h"
#include "CommonLibrary/LogTypes.h"
#include "CommonLibrary/SessionFolders.h"
#include "CommonLibrary/SimpleLogMessage.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"

LogFileWriter::LogFileWriter(std::string extension) : extension_(std::move(extension)) {}

LogFileWriter::~LogFileWriter() { Close(); }

// With folder_ "/logs/", baseName_ "rec", kind "prior" and extension_ "log" the result is
// "/logs/rec_prior.log". folder_ must already end in a separator, and the caller holds lock_
// because Open can replace both names.
std::string LogFileWriter::FilePath(const char* kind) const {
    return folder_ + baseName_ + "_" + kind + "." + extension_;
}

bool LogFileWriter::Open(const std::string& baseName, const std::string& folder, int32_t maxEntries) {
    bool open = false;
    {
        plat::MutexLock guard(lock_);
        CloseLocked();
        baseName_ = baseName;
        folder_ = folder.empty() ? std::string() : plat::path::WithTrailingSeparator(folder);
        maxEntries_ = maxEntries;
        if (!folder_.empty() && !baseName_.empty()) {
            if (!CreateFolderTree(folder_)) {
                ReportFoundationWarning("Log folder " + folder_ + " cannot be created");
            } else {
                OpenFile();
            }
        }
        open = fd_ >= 0;
    }
    // The opening record goes through the virtual Write after the guarded block has ended. If that
    // write fails, the result stays true, since it was settled from fd_ before.
    if (open) {
        SimpleLogMessage opened("System", "Accumulating log file opened successfully",
                                LogTypeBasicInfo, "", 0, 0, 0);
        Write(&opened);
    }
    return open;
}

bool LogFileWriter::OpenFile() {
    plat::MutexLock guard(lock_);
    CloseLocked();
    if (folder_.empty() || baseName_.empty()) return false;
    const std::string accumulating = FilePath("accumulating");
    const std::string prior = FilePath("prior");
    uint64_t size = 0;
    if (plat::fs::FileSize(accumulating, &size) && size > 0) {
        // rename replaces the prior file in one step. When it cannot, the
        // old records are given up rather than the logging of this run.
        if (std::rename(accumulating.c_str(), prior.c_str()) != 0) {
            ReportFoundationWarning("Log file " + accumulating + " cannot become " + prior + ": " +
                                    std::strerror(errno) + "; starting it afresh");
        }
    }
    // O_TRUNC empties the old file when the rename did not move it away. The entry count is reset
    // only once the new file is open, and WriteHeader comes after fd_ is set because it writes
    // through it.
    fd_ = plat::fs::OpenRegularFileForWriting(accumulating, O_RDWR | O_CREAT | O_TRUNC);
    if (fd_ < 0) return false;
    path_ = accumulating;
    entryCount_ = 0;
    WriteHeader();
    return true;
}

void LogFileWriter::Close() {
    plat::MutexLock guard(lock_);
    CloseLocked();
}

void LogFileWriter::CloseLocked() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    path_.clear();
}

bool LogFileWriter::WriteBytesLocked(const std::string& bytes) {
    if (fd_ < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
        // A signal can interrupt write before a byte is out, so that attempt is repeated. Other
        // errors and a zero result end the loop.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done > 0;
}

std::string LogFileWriter::GetBaseName() {
    plat::MutexLock guard(lock_);
    return baseName_;
}

std::string LogFileWriter::GetFolder() {
    plat::MutexLock guard(lock_);
    return folder_;
}

int32_t LogFileWriter::GetEntryCount() {
    plat::MutexLock guard(lock_);
    return entryCount_;
}

int32_t LogFileWriter::GetMaxEntries() {
    plat::MutexLock guard(lock_);
    return maxEntries_;
}

bool LogFileWriter::IsOpen() {
    plat::MutexLock guard(lock_);
    return fd_ >= 0;
}

std::string LogFileWriter::GetAccumulatingPath() {
    plat::MutexLock guard(lock_);
    return FilePath("accumulating");
}

std::string LogFileWriter::GetPriorPath() {
    plat::MutexLock guard(lock_);
    return FilePath("prior");
}
