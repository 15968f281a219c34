#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "recorder/engine/video/AviWriterMemory.h"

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
    // every chunk at once (the file's bytes are the same either way). A chunk
    // of kDirectChunkBytes or more is not copied: it is written from the
    // caller's memory right after what is gathered, in the same call.
    static constexpr size_t kWriteBufferBytes = 1u << 20;
    static constexpr size_t kDirectChunkBytes = 16u * 1024;
    void SetWriteBufferForTesting(size_t bytes) { writeBuffer_ = bytes; }

private:
    struct SuperEntry {
        uint64_t offset;
        uint32_t size;
        uint32_t duration;
    };
    struct Stream {
        explicit Stream(AviWriterArena* arena) : partEntries(arena) {}
        StreamHeader header;
        std::vector<uint8_t> format;
        std::string name;
        uint32_t chunkId = 0;
        AviArenaSequence<AviIndexEntry> partEntries;  // this RIFF part
        uint64_t partBase = 0;        // file offset of the data of the part's first chunk
        std::vector<SuperEntry> superIndex;
        uint64_t chunksWritten = 0;
        uint64_t samplesWritten = 0;
        uint64_t firstPartChunks = 0;
        uint32_t maxChunkSize = 0;
    };
    // A chunk gathered or being written, until it is on disk.
    struct Unwritten {
        uint32_t stream;
        uint32_t samples;
    };

    // Writes at once, after the gathered bytes.
    bool WriteAt(uint64_t offset, const void* data, size_t size);
    bool WriteRaw(uint64_t offset, const void* data, size_t size);
    // Writes the pieces one after the other from offset, in as few calls as
    // the system takes.
    bool WriteRawPieces(uint64_t offset, struct iovec* pieces, int count);
    // Gathers bytes at the file's end; Flush writes them.
    bool Append(const void* data, size_t size);
    // Makes room for size more gathered bytes.
    void Reserve(size_t size);
    bool Flush() { return FlushWith(nullptr, 0); }
    // Writes the gathered bytes followed by the pieces (already counted in
    // fileEnd_) in one call; then every chunk so far is on disk.
    bool FlushWith(struct iovec* pieces, int count);
    // The part's ix## chunk of a stream at the file's end; its super index
    // entry into *entry.
    bool WriteStreamIndex(int stream, SuperEntry* entry);
    // The first part's idx1 chunk at the file's end: every stream's entries
    // in the order of their chunks.
    bool WriteLegacyIndex();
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

    int fd_ = -1;
    std::string path_;
    std::string lastError_;
    bool failed_ = false;
    uint32_t microSecondsPerFrame_ = 0;
    uint64_t riffLimit_ = kDefaultRiffLimit;
    uint64_t fileEnd_ = 0;     // including the gathered bytes
    AviWriterArena arena_;     // the gathering buffer and the index entries
    uint8_t* pending_ = nullptr;  // its first pendingBytes_ are gathered
    size_t pendingCapacity_ = 0;
    size_t pendingBytes_ = 0;
    uint64_t pendingAt_ = 0;   // file offset of pending_[0]
    uint64_t durableEnd_ = 0;  // everything before it is on disk
    std::vector<Unwritten> unwritten_;  // the chunks after durableEnd_, in order
    size_t writeBuffer_ = kWriteBufferBytes;
    uint64_t riffStart_ = 0;   // offset of the current "RIFF"
    uint64_t moviStart_ = 0;   // offset of the current movi list's "LIST"
    int partCount_ = 0;
    // After a failed write in a part's own start: the file was cut back to
    // the part before, already ended.
    bool endsWithWholePart_ = false;
    std::vector<Stream> streams_;
    // The first part's chunks in the order written, by stream: the order of
    // its idx1 entries.
    AviArenaSequence<uint8_t> firstPartOrder_{&arena_};
    // Index entries of the current part over every stream, and the streams
    // that have one: the room the part's indexes need, counted as it grows.
    uint64_t partEntryCount_ = 0;
    int streamsInPart_ = 0;
};
