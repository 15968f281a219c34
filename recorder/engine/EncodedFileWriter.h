#pragma once
#include <cstdint>
#include <string>

#include "platform/fs/writing_lock.h"

// Writes one MP3 stream to a file of its own. A file is always created new:
// an existing name is never written over (the caller picks another name).
// Every reopenInterval bytes the file is closed and opened again for
// appending, and the disk write of what it holds is started (not awaited);
// Close waits until everything is on disk. From Open to Close the file
// carries the writing mark (plat::fs::WritingLock), across the reopens, so a
// seal never cuts a file still being recorded.
// Not locked: the owning channel serialises every call.
class EncodedFileWriter {
public:
    enum class OpenResult { Opened, NameTaken, Failed };
    enum class DiskStep { Create, Close };

    // Called before every create and every close (with its sync) of any
    // writer, on the writing thread: tests put a slow or stalled disk here.
    // Null (the default) for none. Set while no writer is in use.
    using DiskHook = void (*)(DiskStep step, const std::string& path);
    static void SetDiskHook(DiskHook hook);

    EncodedFileWriter() = default;
    ~EncodedFileWriter();
    EncodedFileWriter(const EncodedFileWriter&) = delete;
    EncodedFileWriter& operator=(const EncodedFileWriter&) = delete;

    // Creates path exclusively, creating missing folders. A writer that is
    // open is closed first. errorNumber receives errno of a failure.
    // Anything already at path (a file, folder, FIFO, socket or link, which
    // is never followed) makes the name taken.
    OpenResult Open(const std::string& path, int32_t reopenInterval, int* errorNumber = nullptr);
    // Appends count bytes (whole frames) as one piece: every byte or none,
    // so a full disk never leaves part of a frame at the end of the file. A
    // reopen that failed before is tried again first. False, with errno in
    // errorNumber, when the bytes could not all be written.
    bool Write(const uint8_t* bytes, int32_t count, int32_t* written, int* errorNumber = nullptr);
    // Flushes and closes; the writer forgets the path and the file loses
    // its writing mark.
    void Close();
    // The same close, but the mark is handed to the caller, who keeps it
    // until the file carries its final name (a copy renamed when closed).
    plat::fs::WritingLock CloseKeepingMark();
    // Closes, and removes the file when nothing was written to it (a file
    // created while the disk was full). True when it was removed.
    bool CloseAndRemoveIfEmpty();
    // A file is open for writing now.
    bool IsOpen() const { return fd_ >= 0; }
    // The writer holds a file (open, or waiting for a reopen to succeed).
    bool HoldsFile() const { return !path_.empty(); }
    const std::string& GetPath() const { return path_; }
    int64_t GetTotalBytes() const { return totalBytes_; }

private:
    bool Reopen();

    std::string path_;
    int fd_ = -1;
    plat::fs::WritingLock mark_;
    int64_t totalBytes_ = 0;
    int64_t bytesSinceReopen_ = 0;
    int32_t reopenInterval_ = 0;
};
