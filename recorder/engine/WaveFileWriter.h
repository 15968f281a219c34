#pragma once
#include <cstdint>
#include <string>

#include "platform/sync/mutex.h"
#include "recorder/engine/WaveFormat.h"

// Writes raw PCM into a RIFF WAVE file: "RIFF"/"WAVE", an 18-byte "fmt "
// chunk, then a "data" chunk whose size, and the RIFF size, are filled in at
// Close. Used for diagnostic dumps of captured channels. Every operation takes
// the writer's own lock, so any thread may open, write and close.
class WaveFileWriter {
public:
    WaveFileWriter() = default;
    ~WaveFileWriter();
    WaveFileWriter(const WaveFileWriter&) = delete;
    WaveFileWriter& operator=(const WaveFileWriter&) = delete;

    // Creates path (replacing a file there) and writes the headers. A writer
    // that is open closes its earlier file first. False when the file cannot be
    // created; a missing folder is not created.
    bool Open(const WaveFormatEx& format, const std::string& path);
    bool IsOpen();
    // Appends to the data chunk; returns the bytes written (0 when closed).
    int32_t Write(const void* bytes, int32_t count);
    // Fills in the chunk sizes and closes the file.
    void Close();
    int32_t GetBytesWritten();

private:
    void CloseLocked();

    plat::Mutex mutex_;
    WaveFormatEx format_;
    std::string path_;
    int32_t bytesWritten_ = 0;
    int fd_ = -1;
};
