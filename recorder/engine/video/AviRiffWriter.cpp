#include "recorder/engine/video/AviRiffWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include "platform/fmt/c_format.h"
#include "platform/fs/fs.h"

namespace {

constexpr uint32_t FourCC(const char (&s)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
}

constexpr uint32_t kAvifHasIndex = 0x10;
constexpr uint32_t kAvifIsInterleaved = 0x100;
constexpr uint32_t kAviifKeyFrame = 0x10;
constexpr uint32_t kAviifList = 0x01;
constexpr uint8_t kIndexOfIndexes = 0;
constexpr uint8_t kIndexOfChunks = 1;
constexpr uint32_t kDmlhSize = 248;

struct Bytes {
    std::vector<uint8_t> v;
    void u8(uint8_t x) { v.push_back(x); }
    void u16(uint16_t x) { u8(static_cast<uint8_t>(x)); u8(static_cast<uint8_t>(x >> 8)); }
    void u32(uint32_t x) { u16(static_cast<uint16_t>(x)); u16(static_cast<uint16_t>(x >> 16)); }
    void u64(uint64_t x) { u32(static_cast<uint32_t>(x)); u32(static_cast<uint32_t>(x >> 32)); }
    void raw(const void* p, size_t n) { v.insert(v.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n); }
    void zeros(size_t n) { v.insert(v.end(), n, 0); }
    // Starts a chunk (or a list when listType is given); returns where its size goes.
    size_t open(uint32_t id, uint32_t listType = 0) {
        u32(id);
        const size_t at = v.size();
        u32(0);
        if (listType) u32(listType);
        return at;
    }
    void close(size_t sizeAt) {
        const uint32_t size = static_cast<uint32_t>(v.size() - sizeAt - 4);
        for (int i = 0; i < 4; ++i) v[sizeAt + i] = static_cast<uint8_t>(size >> (8 * i));
        if (v.size() & 1) u8(0);
    }
};

uint32_t StreamChunkId(int index, uint32_t fccType, uint32_t handler) {
    const char tens = static_cast<char>('0' + index / 10), ones = static_cast<char>('0' + index % 10);
    const char* suffix = "dc";
    if (fccType == FourCC("auds")) suffix = "wb";
    else if (fccType == FourCC("vids") && (handler == 0 || handler == FourCC("DIB "))) suffix = "db";
    const char id[5] = {tens, ones, suffix[0], suffix[1], 0};
    return FourCC(id);
}

inline void PutLE32(uint8_t* at, uint32_t x) {
    at[0] = static_cast<uint8_t>(x);
    at[1] = static_cast<uint8_t>(x >> 8);
    at[2] = static_cast<uint8_t>(x >> 16);
    at[3] = static_cast<uint8_t>(x >> 24);
}

// Index entries are serialised into a block of this size and written from it.
constexpr size_t kIndexBlockBytes = 64 * 1024;

uint32_t IndexChunkId(int index) {
    const char id[5] = {'i', 'x', static_cast<char>('0' + index / 10), static_cast<char>('0' + index % 10), 0};
    return FourCC(id);
}

}  // namespace

AviRiffWriter::~AviRiffWriter() {
    if (IsOpen()) Close();
}

bool AviRiffWriter::WriteRaw(uint64_t offset, const void* data, size_t size) {
    iovec piece{const_cast<void*>(data), size};
    return WriteRawPieces(offset, &piece, 1);
}

bool AviRiffWriter::WriteRawPieces(uint64_t offset, iovec* pieces, int count) {
    while (count > 0) {
        if (pieces->iov_len == 0) {
            ++pieces;
            --count;
            continue;
        }
        const ssize_t n = ::pwritev(fd_, pieces, count, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            lastError_ = plat::Format("write to '%s' failed: %s", path_.c_str(),
                                      n < 0 ? std::strerror(errno) : "nothing written");
            failed_ = true;
            return false;
        }
        offset += static_cast<uint64_t>(n);
        // A short write: on from where it stopped.
        auto left = static_cast<size_t>(n);
        while (count > 0 && left >= pieces->iov_len) {
            left -= pieces->iov_len;
            ++pieces;
            --count;
        }
        if (count > 0) {
            pieces->iov_base = static_cast<uint8_t*>(pieces->iov_base) + left;
            pieces->iov_len -= left;
        }
    }
    return true;
}

bool AviRiffWriter::WriteAt(uint64_t offset, const void* data, size_t size) {
    return Flush() && WriteRaw(offset, data, size);
}

bool AviRiffWriter::FlushWith(iovec* pieces, int count) {
    if (failed_) return false;
    if (pendingBytes_ > 0 || count > 0) {
        iovec all[4];
        int n = 0;
        if (pendingBytes_ > 0) all[n++] = {pending_, pendingBytes_};
        for (int i = 0; i < count && n < 4; ++i) all[n++] = pieces[i];
        if (!WriteRawPieces(pendingAt_, all, n)) return false;
    }
    durableEnd_ = fileEnd_;
    pendingBytes_ = 0;
    pendingAt_ = fileEnd_;
    unwritten_.clear();
    return true;
}

void AviRiffWriter::Reserve(size_t size) {
    if (pendingBytes_ + size <= pendingCapacity_) return;
    // Only a write buffer set larger than the one the file opened with gets
    // here.
    const size_t capacity = std::max(pendingBytes_ + size, 2 * pendingCapacity_);
    uint8_t* larger = arena_.Take(capacity);
    if (pendingBytes_ > 0) std::memcpy(larger, pending_, pendingBytes_);
    pending_ = larger;
    pendingCapacity_ = capacity;
}

bool AviRiffWriter::Append(const void* data, size_t size) {
    if (failed_) return false;
    if (pendingBytes_ == 0) pendingAt_ = fileEnd_;
    Reserve(size);
    if (size > 0) std::memcpy(pending_ + pendingBytes_, data, size);
    pendingBytes_ += size;
    fileEnd_ += size;
    return true;
}

bool AviRiffWriter::Open(const std::string& path, uint32_t microSecondsPerFrame) {
    if (IsOpen()) Close();
    failed_ = false;
    lastError_.clear();
    streams_.clear();
    arena_.Reset();
    firstPartOrder_ = AviArenaSequence<uint8_t>(&arena_);
    // Room for the gathered chunks, one more below the direct size, and the
    // header room written first.
    pendingCapacity_ = std::max<size_t>(writeBuffer_, kHeaderRoom + 64) + kDirectChunkBytes + 16;
    pending_ = arena_.Take(pendingCapacity_);
    unwritten_.clear();
    endsWithWholePart_ = false;
    partCount_ = 0;
    fileEnd_ = 0;
    pendingBytes_ = 0;
    pendingAt_ = 0;
    durableEnd_ = 0;
    partEntryCount_ = 0;
    streamsInPart_ = 0;
    fd_ = plat::fs::OpenRegularFileForWriting(path, O_RDWR | O_CREAT | O_TRUNC);
    if (fd_ < 0) {
        lastError_ = plat::Format("cannot create '%s': %s", path.c_str(), plat::fs::OpenErrorText(errno));
        return false;
    }
    path_ = path;
    microSecondsPerFrame_ = microSecondsPerFrame;
    // The first part starts with the room for the headers, written at close.
    Bytes start;
    start.u32(FourCC("RIFF"));
    start.u32(0);
    start.u32(FourCC("AVI "));
    start.zeros(kHeaderRoom);
    if (!Append(start.v.data(), start.v.size())) return false;
    riffStart_ = 0;
    Bytes movi;
    movi.open(FourCC("LIST"), FourCC("movi"));
    moviStart_ = fileEnd_;
    if (!Append(movi.v.data(), movi.v.size()) || !Flush()) return false;
    partCount_ = 1;
    return true;
}

int AviRiffWriter::AddStream(const StreamHeader& header, const std::vector<uint8_t>& format,
                             const std::string& name) {
    if (!IsOpen() || failed_) return -1;
    if (static_cast<int>(streams_.size()) >= kMaxStreams || format.size() > kMaxFormatSize ||
        name.size() > kMaxNameSize) {
        lastError_ = "stream does not fit the header room";
        return -1;
    }
    Stream s(&arena_);
    s.header = header;
    s.format = format;
    s.name = name;
    const int index = static_cast<int>(streams_.size());
    s.chunkId = StreamChunkId(index, header.fccType, header.fccHandler);
    streams_.push_back(std::move(s));
    return index;
}

bool AviRiffWriter::SetStreamFormat(int stream, const std::vector<uint8_t>& format) {
    if (stream < 0 || stream >= GetStreamCount() || format.size() > kMaxFormatSize) return false;
    streams_[static_cast<size_t>(stream)].format = format;
    return true;
}

uint64_t AviRiffWriter::PartIndexBytes() const {
    // Per stream with entries: its ix## chunk's header and 8 bytes an entry;
    // in the first part the idx1 chunk too, 16 bytes a chunk.
    uint64_t bytes = (8 + 24) * static_cast<uint64_t>(streamsInPart_) + 8 * partEntryCount_;
    if (partCount_ == 1) bytes += 8 + 16 * partEntryCount_;
    return bytes;
}

bool AviRiffWriter::WriteChunk(int stream, const uint8_t* data, uint32_t size, bool keyFrame,
                               uint32_t samples) {
    if (!IsOpen() || failed_ || stream < 0 || stream >= GetStreamCount()) return false;
    if (size > 0 && !data) return false;
    // An index entry keeps the key-frame flag in the size's top bit.
    if (size >= 0x80000000u) {
        lastError_ = "a chunk of 2 GiB or more does not fit the index";
        return false;
    }
    Stream& s = streams_[static_cast<size_t>(stream)];
    if (s.superIndex.size() >= kSuperIndexEntries) {
        lastError_ = "the file's index is full";
        failed_ = true;
        return false;
    }
    const uint64_t chunkBytes = 8 + size + (size & 1);
    // Room for this chunk and every index entry it adds to the part.
    const uint64_t partSize = fileEnd_ - riffStart_ + PartIndexBytes() + chunkBytes + 8 + 16 + 64;
    if (partSize > riffLimit_ && streamsInPart_ > 0 && (!EndPart() || !BeginPart())) return false;
    // The chunk's id and size, built in place: this runs once a chunk.
    uint8_t head[8];
    PutLE32(head, s.chunkId);
    PutLE32(head + 4, size);
    static const uint8_t pad = 0;
    const uint64_t chunkAt = fileEnd_;
    // A large chunk (or every chunk, without gathering) is written at once
    // from the caller's memory after the gathered bytes; the others are
    // gathered. Either way only whole chunks are written, so a failed write
    // leaves a clean cut.
    const bool direct = size >= kDirectChunkBytes || writeBuffer_ == 0;
    if (direct) {
        if (pendingBytes_ == 0) pendingAt_ = fileEnd_;
        fileEnd_ += chunkBytes;
    } else {
        if (pendingBytes_ == 0) pendingAt_ = fileEnd_;
        Reserve(chunkBytes);
        uint8_t* at = pending_ + pendingBytes_;
        std::memcpy(at, head, sizeof head);
        if (size > 0) std::memcpy(at + 8, data, size);
        if (size & 1) at[8 + size] = 0;
        pendingBytes_ += chunkBytes;
        fileEnd_ += chunkBytes;
    }
    if (s.partEntries.Empty()) {
        s.partBase = chunkAt + 8;
        ++streamsInPart_;
    }
    s.partEntries.Push({static_cast<uint32_t>(chunkAt + 8 - s.partBase), size | (keyFrame ? 0u : 0x80000000u)});
    ++partEntryCount_;
    unwritten_.push_back({static_cast<uint32_t>(stream), samples});
    if (partCount_ == 1) {
        firstPartOrder_.Push(static_cast<uint8_t>(stream));
        ++s.firstPartChunks;
    }
    ++s.chunksWritten;
    s.samplesWritten += samples;
    s.maxChunkSize = std::max(s.maxChunkSize, size);
    if (direct) {
        iovec pieces[3] = {{head, sizeof head}, {const_cast<uint8_t*>(data), size}, {const_cast<uint8_t*>(&pad), size & 1}};
        return FlushWith(pieces, 3);
    }
    return pendingBytes_ < writeBuffer_ || Flush();
}

bool AviRiffWriter::WriteStreamIndex(int stream, SuperEntry* entry) {
    const Stream& s = streams_[static_cast<size_t>(stream)];
    const AviArenaSequence<AviIndexEntry>& e = s.partEntries;
    const auto count = static_cast<uint32_t>(e.Size());
    Bytes ix;
    ix.u32(IndexChunkId(stream));
    ix.u32(24 + 8 * count);
    ix.u16(2);
    ix.u8(0);
    ix.u8(kIndexOfChunks);
    ix.u32(count);
    ix.u32(s.chunkId);
    ix.u64(s.partBase);
    ix.u32(0);
    // Video counts frames; audio counts samples by chunk size.
    uint32_t duration = count;
    if (s.header.sampleSize > 0) {
        duration = 0;
        for (size_t i = 0; i < e.Size(); ++i) duration += (e[i].sizeField & 0x7FFFFFFFu) / s.header.sampleSize;
    }
    *entry = {fileEnd_, 32 + 8 * count, duration};
    // The header, then the entries straight from their blocks.
    if (!WriteRaw(fileEnd_, ix.v.data(), ix.v.size())) return false;
    fileEnd_ += ix.v.size();
    constexpr int kPiecesAtOnce = 64;
    for (size_t b = 0; b < e.BlockCount(); b += kPiecesAtOnce) {
        iovec pieces[kPiecesAtOnce];
        int n = 0;
        uint64_t bytes = 0;
        for (; n < kPiecesAtOnce && b + static_cast<size_t>(n) < e.BlockCount(); ++n) {
            const size_t block = b + static_cast<size_t>(n);
            pieces[n] = {const_cast<uint8_t*>(e.Block(block)), e.BlockBytes(block)};
            bytes += pieces[n].iov_len;
        }
        if (!WriteRawPieces(fileEnd_, pieces, n)) return false;
        fileEnd_ += bytes;
    }
    return true;
}

bool AviRiffWriter::WriteLegacyIndex() {
    uint8_t head[8];
    PutLE32(head, FourCC("idx1"));
    PutLE32(head + 4, static_cast<uint32_t>(16 * firstPartOrder_.Size()));
    if (!WriteRaw(fileEnd_, head, sizeof head)) return false;
    fileEnd_ += sizeof head;
    // Every stream's entries in the order their chunks were written; the
    // offsets count from the movi list's type.
    std::vector<size_t> next(streams_.size(), 0);
    const uint64_t moviData = moviStart_ + 8;
    uint8_t* block = arena_.Take(kIndexBlockBytes);
    size_t filled = 0;
    for (size_t k = 0; k < firstPartOrder_.Size(); ++k) {
        const size_t stream = firstPartOrder_[k];
        const Stream& s = streams_[stream];
        const AviIndexEntry& e = s.partEntries[next[stream]++];
        uint8_t* at = block + filled;
        PutLE32(at, s.chunkId);
        PutLE32(at + 4, e.sizeField & 0x80000000u ? 0u : kAviifKeyFrame);
        PutLE32(at + 8, static_cast<uint32_t>(s.partBase + e.offset - 8 - moviData));
        PutLE32(at + 12, e.sizeField & 0x7FFFFFFFu);
        filled += 16;
        if (filled == kIndexBlockBytes || k + 1 == firstPartOrder_.Size()) {
            if (!WriteRaw(fileEnd_, block, filled)) return false;
            fileEnd_ += filled;
            filled = 0;
        }
    }
    return true;
}

bool AviRiffWriter::EndPart() {
    // The part's chunks go first; its indexes follow them straight from the
    // entries. Nothing of the streams' state changes until every index is
    // written, so a part whose indexes failed can be ended again.
    if (!Flush()) return false;
    const uint64_t chunksEnd = fileEnd_;
    const auto failed = [&] {
        fileEnd_ = chunksEnd;
        return false;
    };
    // One standard index per stream at the end of this part's movi list.
    std::vector<SuperEntry> added(streams_.size(), SuperEntry{0, 0, 0});
    for (size_t i = 0; i < streams_.size(); ++i)
        if (!streams_[i].partEntries.Empty() && !WriteStreamIndex(static_cast<int>(i), &added[i])) return failed();
    // Close the movi list.
    const uint32_t moviSize = static_cast<uint32_t>(fileEnd_ - moviStart_ - 8);
    if (!WriteRaw(moviStart_ + 4, &moviSize, 4)) return failed();
    if (partCount_ == 1 && !WriteLegacyIndex()) return failed();
    const uint32_t riffSize = static_cast<uint32_t>(fileEnd_ - riffStart_ - 8);
    if (!WriteRaw(riffStart_ + 4, &riffSize, 4)) return failed();
    durableEnd_ = fileEnd_;
    pendingAt_ = fileEnd_;
    for (size_t i = 0; i < streams_.size(); ++i) {
        Stream& s = streams_[i];
        if (s.partEntries.Empty()) continue;
        s.superIndex.push_back(added[i]);
        s.partEntries.Clear();
    }
    firstPartOrder_.Clear();
    partEntryCount_ = 0;
    streamsInPart_ = 0;
    return true;
}

bool AviRiffWriter::BeginPart() {
    Bytes part;
    riffStart_ = fileEnd_;
    part.open(FourCC("RIFF"), FourCC("AVIX"));
    moviStart_ = fileEnd_ + part.v.size();
    part.open(FourCC("LIST"), FourCC("movi"));
    if (!Append(part.v.data(), part.v.size())) return false;
    ++partCount_;
    return true;
}

std::vector<uint8_t> AviRiffWriter::BuildHeaderList() const {
    Bytes b;
    const size_t hdrl = b.open(FourCC("LIST"), FourCC("hdrl"));
    uint32_t width = 0, height = 0, firstPartFrames = 0, totalFrames = 0, maxChunk = 0;
    for (const auto& s : streams_) {
        maxChunk = std::max(maxChunk, s.maxChunkSize);
        if (s.header.fccType == FourCC("vids") && width == 0) {
            width = static_cast<uint32_t>(s.header.frameRight - s.header.frameLeft);
            height = static_cast<uint32_t>(s.header.frameBottom - s.header.frameTop);
            firstPartFrames = static_cast<uint32_t>(s.firstPartChunks);
            totalFrames = static_cast<uint32_t>(s.chunksWritten);
        }
    }
    const size_t avih = b.open(FourCC("avih"));
    b.u32(microSecondsPerFrame_);
    b.u32(0);  // max bytes per second
    b.u32(0);  // padding granularity
    b.u32(kAvifHasIndex | kAvifIsInterleaved);
    b.u32(firstPartFrames);
    b.u32(0);
    b.u32(static_cast<uint32_t>(streams_.size()));
    b.u32(maxChunk + 8);
    b.u32(width);
    b.u32(height);
    b.zeros(16);
    b.close(avih);
    for (size_t i = 0; i < streams_.size(); ++i) {
        const Stream& s = streams_[i];
        const size_t strl = b.open(FourCC("LIST"), FourCC("strl"));
        const size_t strh = b.open(FourCC("strh"));
        const StreamHeader& h = s.header;
        b.u32(h.fccType);
        b.u32(h.fccHandler);
        b.u32(h.flags);
        b.u16(h.priority);
        b.u16(h.language);
        b.u32(h.initialFrames);
        b.u32(h.scale);
        b.u32(h.rate);
        b.u32(h.start);
        // The length written so far replaces the one given at creation.
        b.u32(static_cast<uint32_t>(s.samplesWritten));
        b.u32(std::max(h.suggestedBufferSize, s.maxChunkSize));
        b.u32(h.quality);
        b.u32(h.sampleSize);
        b.u16(static_cast<uint16_t>(h.frameLeft));
        b.u16(static_cast<uint16_t>(h.frameTop));
        b.u16(static_cast<uint16_t>(h.frameRight));
        b.u16(static_cast<uint16_t>(h.frameBottom));
        b.close(strh);
        const size_t strf = b.open(FourCC("strf"));
        b.raw(s.format.data(), s.format.size());
        b.close(strf);
        if (!s.name.empty()) {
            const size_t strn = b.open(FourCC("strn"));
            b.raw(s.name.data(), s.name.size());
            b.u8(0);
            b.close(strn);
        }
        const size_t indx = b.open(FourCC("indx"));
        b.u16(4);
        b.u8(0);
        b.u8(kIndexOfIndexes);
        b.u32(static_cast<uint32_t>(s.superIndex.size()));
        b.u32(s.chunkId);
        b.zeros(12);
        for (uint32_t e = 0; e < kSuperIndexEntries; ++e) {
            if (e < s.superIndex.size()) {
                b.u64(s.superIndex[e].offset);
                b.u32(s.superIndex[e].size);
                b.u32(s.superIndex[e].duration);
            } else {
                b.zeros(16);
            }
        }
        b.close(indx);
        b.close(strl);
    }
    const size_t odml = b.open(FourCC("LIST"), FourCC("odml"));
    const size_t dmlh = b.open(FourCC("dmlh"));
    b.u32(totalFrames);
    b.zeros(kDmlhSize - 4);
    b.close(dmlh);
    b.close(odml);
    b.close(hdrl);
    return b.v;
}

bool AviRiffWriter::DropUnwritten() {
    const uint64_t end = durableEnd_;
    // A failure before a part's own start (its RIFF and movi headers)
    // reached the disk: back to the end of the part before, which is
    // complete. In the first part the file has nothing to keep.
    const bool partStartLost = end < moviStart_ + 12;
    if (partStartLost && (partCount_ < 2 || end != riffStart_)) return false;
    // The chunks after the last write that reached the disk whole, last
    // first: the tail of their streams' entries.
    while (!unwritten_.empty()) {
        const Unwritten u = unwritten_.back();
        unwritten_.pop_back();
        Stream& s = streams_[u.stream];
        s.partEntries.Pop();
        if (partCount_ == 1) firstPartOrder_.Pop();
        if (s.partEntries.Empty()) --streamsInPart_;
        --partEntryCount_;
        s.samplesWritten -= u.samples;
        --s.chunksWritten;
        if (partCount_ == 1) --s.firstPartChunks;
    }
    pendingBytes_ = 0;
    fileEnd_ = end;
    failed_ = false;
    if (partStartLost) {
        --partCount_;
        endsWithWholePart_ = true;
    }
    return ::ftruncate(fd_, static_cast<off_t>(end)) == 0;
}

bool AviRiffWriter::FinishWithoutIndexes(uint64_t chunksEnd) {
    pendingBytes_ = 0;
    failed_ = false;
    for (Stream& s : streams_)
        while (!s.superIndex.empty() && s.superIndex.back().offset >= chunksEnd) s.superIndex.pop_back();
    fileEnd_ = chunksEnd;
    if (::ftruncate(fd_, static_cast<off_t>(chunksEnd)) != 0) return false;
    const uint32_t moviSize = static_cast<uint32_t>(chunksEnd - moviStart_ - 8);
    const uint32_t riffSize = static_cast<uint32_t>(chunksEnd - riffStart_ - 8);
    return WriteRaw(moviStart_ + 4, &moviSize, 4) && WriteRaw(riffStart_ + 4, &riffSize, 4);
}

bool AviRiffWriter::WriteHeaders() {
    std::vector<uint8_t> headers = BuildHeaderList();
    if (headers.size() + 8 > kHeaderRoom) {
        lastError_ = "headers do not fit their room";
        return false;
    }
    Bytes junk;
    junk.u32(FourCC("JUNK"));
    junk.u32(static_cast<uint32_t>(kHeaderRoom - headers.size() - 8));
    headers.insert(headers.end(), junk.v.begin(), junk.v.end());
    return WriteRaw(12, headers.data(), headers.size());
}

bool AviRiffWriter::Close() {
    if (!IsOpen()) return false;
    // What is gathered is written first: when that fails too, the file is
    // cut back to its last whole chunk like after any failed write.
    const bool complete = Flush();
    const std::string firstError = lastError_;
    // After a failed write, cut back to the last chunk that reached the disk
    // whole, so that the file is still an AVI file of what it holds.
    bool usable = complete || DropUnwritten();
    bool indexed = false;
    if (usable) {
        const uint64_t chunksEnd = fileEnd_;
        indexed = endsWithWholePart_ || EndPart();
        // No room for the indexes: the chunks stand without them.
        if (!indexed) usable = FinishWithoutIndexes(chunksEnd);
    }
    if (usable && !WriteHeaders()) usable = false;
    bool synced = ::fdatasync(fd_) == 0;
    if (!synced) lastError_ = plat::Format("flushing '%s' failed: %s", path_.c_str(), std::strerror(errno));
    ::close(fd_);
    fd_ = -1;
    if (!complete) lastError_ = firstError;
    return complete && indexed && usable && synced;
}
