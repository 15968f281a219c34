#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

// A RIFF AVI file writer: streams with their stream header, format and name,
// chunks appended in the order given, the headers written at close into room
// kept at the start of the file. Files grow past 1 GiB in OpenDML form: each
// RIFF part holds at most about 1 GiB, the first one ("AVI ") keeps a legacy
// idx1 index, every part carries an ix## index per stream, and the stream
// headers point to them through their indx super indexes.
class AviRiffWriter {
public:
    struct StreamHeader {
        uint32_t fccType = 0;
        uint32_t fccHandler = 0;
        uint32_t flags = 0;
        uint16_t priority = 0;
        uint16_t language = 0;
        uint32_t initialFrames = 0;
        uint32_t scale = 0;
        uint32_t rate = 0;
        uint32_t start = 0;
        uint32_t length = 0;  // replaced at close by the samples written
        uint32_t suggestedBufferSize = 0;
        uint32_t quality = 0;
        uint32_t sampleSize = 0;
        int16_t frameLeft = 0, frameTop = 0, frameRight = 0, frameBottom = 0;
    };

    static constexpr uint64_t kDefaultRiffLimit = 1ull << 30;
    static constexpr int kMaxStreams = 10;
    static constexpr size_t kMaxFormatSize = 40 + 256 * 4;
    static constexpr size_t kMaxNameSize = 63;
    static constexpr uint32_t kSuperIndexEntries = 256;
    static constexpr uint32_t kHeaderRoom = 65536;

    AviRiffWriter() = default;
    ~AviRiffWriter();
    AviRiffWriter(const AviRiffWriter&) = delete;
    AviRiffWriter& operator=(const AviRiffWriter&) = delete;

    // Creates (replaces) the file. microSecondsPerFrame goes into the main header.
    bool Open(const std::string& path, uint32_t microSecondsPerFrame);
    // A new stream; its index (chunk ids "00dc", "01wb" ...) or -1. The format
    // is the strf body; name, when not empty, becomes the strn chunk.
    int AddStream(const StreamHeader& header, const std::vector<uint8_t>& format,
                  const std::string& name);
    bool SetStreamFormat(int stream, const std::vector<uint8_t>& format);
    // Appends one chunk of the stream ("dc" video, "db" uncompressed video,
    // "wb" audio by the stream type and handler); samples counts into the
    // stream's length.
    bool WriteChunk(int stream, const uint8_t* data, uint32_t size, bool keyFrame, uint32_t samples);
    // Writes the gathered chunks now; false when that or an earlier write failed.
    bool WriteGathered() { return Flush(); }
    // Writes the indexes and headers and closes the file; false when any
    // write failed since Open. After a failed write the file is still
    // finished as an AVI file of the chunks that reached the disk whole
    // (without its indexes when there is no room left for them).
    bool Close();
    bool IsOpen() const { return fd_ >= 0; }
    int GetStreamCount() const { return static_cast<int>(streams_.size()); }
    const std::string& GetLastError() const { return lastError_; }

    // Smaller RIFF parts, so tests reach the OpenDML form with little data.
    void SetRiffLimitForTesting(uint64_t bytes) { riffLimit_ = bytes; }
    // Chunks are gathered and written kWriteBufferBytes at a time; 0 writes
    // every chunk at once (the file's bytes are the same either way).
    static constexpr size_t kWriteBufferBytes = 1u << 20;
    void SetWriteBufferForTesting(size_t bytes) { writeBuffer_ = bytes; }

private:
    struct IndexEntry {
        uint64_t dataOffset;  // absolute file offset of the chunk's data
        uint32_t size;
        bool keyFrame;
        uint32_t samples;
    };
    struct SuperEntry {
        uint64_t offset;
        uint32_t size;
        uint32_t duration;
    };
    struct Stream {
        StreamHeader header;
        std::vector<uint8_t> format;
        std::string name;
        uint32_t chunkId = 0;
        // Deques: a long file's index grows by blocks, never copied whole.
        std::deque<IndexEntry> partEntries;  // this RIFF part
        std::vector<SuperEntry> superIndex;
        uint64_t chunksWritten = 0;
        uint64_t samplesWritten = 0;
        uint64_t firstPartChunks = 0;
        uint32_t maxChunkSize = 0;
    };
    struct LegacyEntry {
        uint32_t chunkId;
        uint32_t flags;
        uint32_t offset;  // from the first movi list's type
        uint32_t size;
    };

    // Writes at once, after the gathered bytes.
    bool WriteAt(uint64_t offset, const void* data, size_t size);
    bool WriteRaw(uint64_t offset, const void* data, size_t size);
    // Gathers bytes at the file's end; Flush writes them.
    bool Append(const void* data, size_t size);
    bool Flush();
    // After a failed write: forgets the chunks that did not reach the disk
    // whole and cuts the file after the last one that did.
    bool DropUnwritten();
    // Sizes and headers written in place, without indexes.
    bool FinishWithoutIndexes(uint64_t chunksEnd);
    bool WriteHeaders();
    bool BeginPart();
    bool EndPart();
    uint64_t PartIndexBytes() const;
    std::vector<uint8_t> BuildHeaderList() const;
    uint32_t HeaderRoom() const;

    int fd_ = -1;
    std::string path_;
    std::string lastError_;
    bool failed_ = false;
    uint32_t microSecondsPerFrame_ = 0;
    uint64_t riffLimit_ = kDefaultRiffLimit;
    uint64_t fileEnd_ = 0;     // including the gathered bytes
    std::vector<uint8_t> pending_;
    uint64_t pendingAt_ = 0;   // file offset of pending_[0]
    uint64_t durableEnd_ = 0;  // everything before it is on disk
    size_t writeBuffer_ = kWriteBufferBytes;
    uint64_t riffStart_ = 0;   // offset of the current "RIFF"
    uint64_t moviStart_ = 0;   // offset of the current movi list's "LIST"
    int partCount_ = 0;
    std::vector<Stream> streams_;
    std::deque<LegacyEntry> legacyIndex_;
    bool headersFrozen_ = false;
};
