#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Writes one MP3 stream to a file of its own. A file is always created new:
// an existing name is never written over (the caller picks another name).
// Every reopenInterval bytes the file is closed and opened again for
// appending, and the disk write of what it holds is started (not awaited);
// Close waits until everything is on disk.
// Between reopens the writer keeps what it is given in a buffer of
// reopenInterval bytes and hands it to the file in one write: at every
// reopen, when the next block would not fit, and on Close. A block is never
// split, so every write to the file ends where a block ended (whole frames
// when blocks are whole frames), and nothing waits in the buffer past the
// reopen that follows it. Without an interval every block is written at once.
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
    OpenResult Open(const std::string& path, int32_t reopenInterval, int* errorNumber = nullptr);
    // Appends count bytes (see the class comment); written receives how many
    // were taken. A reopen that failed before is tried again first. False
    // when they could not all be taken or a write to the file this call made
    // failed (what did not reach the file then is lost, as a failed write's).
    bool Write(const uint8_t* bytes, int32_t count, int32_t* written);
    // Writes the buffer out, then syncs and closes; the writer forgets the path.
    void Close();
    // A file is open for writing now.
    bool IsOpen() const { return fd_ >= 0; }
    // The writer holds a file (open, or waiting for a reopen to succeed).
    bool HoldsFile() const { return !path_.empty(); }
    const std::string& GetPath() const { return path_; }
    // Bytes taken since Open, those still in the buffer included.
    int64_t GetTotalBytes() const { return totalBytes_; }
    int32_t GetBufferedBytes() const { return buffered_; }

private:
    bool Reopen();
    // Writes count bytes to the open file; false when not all were written.
    bool WriteToFile(const uint8_t* bytes, int32_t count, int32_t* written);
    // Writes the buffer to the file and empties it.
    bool WriteBuffer();

    std::string path_;
    int fd_ = -1;
    int64_t totalBytes_ = 0;
    int64_t bytesSinceReopen_ = 0;
    int32_t reopenInterval_ = 0;
    // Kept from one file to the next, so that opening allocates only when
    // the interval grows.
    std::vector<uint8_t> buffer_;
    int32_t buffered_ = 0;
};
