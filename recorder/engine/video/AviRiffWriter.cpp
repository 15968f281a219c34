#include "recorder/engine/video/AviRiffWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "CommonLibrary/ByteOrder.h"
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

uint32_t IndexChunkId(int index) {
    const char id[5] = {'i', 'x', static_cast<char>('0' + index / 10), static_cast<char>('0' + index % 10), 0};
    return FourCC(id);
}

}  // namespace

AviRiffWriter::~AviRiffWriter() {
    if (IsOpen()) Close();
}

bool AviRiffWriter::WriteRaw(uint64_t offset, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::pwrite(fd_, p, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            lastError_ = plat::Format("write to '%s' failed: %s", path_.c_str(),
                                      n < 0 ? std::strerror(errno) : "nothing written");
            failed_ = true;
            return false;
        }
        p += n;
        offset += static_cast<uint64_t>(n);
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool AviRiffWriter::WriteAt(uint64_t offset, const void* data, size_t size) {
    return Flush() && WriteRaw(offset, data, size);
}

bool AviRiffWriter::Flush() {
    if (failed_) return false;
    if (pending_.empty()) return true;
    if (!WriteRaw(pendingAt_, pending_.data(), pending_.size())) return false;
    durableEnd_ = pendingAt_ + pending_.size();
    pending_.clear();
    return true;
}

bool AviRiffWriter::Append(const void* data, size_t size) {
    if (failed_) return false;
    if (pending_.empty()) pendingAt_ = fileEnd_;
    const auto* p = static_cast<const uint8_t*>(data);
    pending_.insert(pending_.end(), p, p + size);
    fileEnd_ += size;
    return true;
}

bool AviRiffWriter::Open(const std::string& path, uint32_t microSecondsPerFrame) {
    if (IsOpen()) Close();
    failed_ = false;
    lastError_.clear();
    streams_.clear();
    legacyIndex_.clear();
    partCount_ = 0;
    fileEnd_ = 0;
    pending_.clear();
    pendingAt_ = 0;
    durableEnd_ = 0;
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
    Stream s;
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
    uint64_t bytes = 0;
    for (const auto& s : streams_)
        if (!s.partEntries.empty()) bytes += 8 + 24 + 8 * s.partEntries.size();
    if (partCount_ == 1) bytes += 8 + 16 * legacyIndex_.size();
    return bytes;
}

bool AviRiffWriter::WriteChunk(int stream, const uint8_t* data, uint32_t size, bool keyFrame,
                               uint32_t samples) {
    if (!IsOpen() || failed_ || stream < 0 || stream >= GetStreamCount()) return false;
    if (size > 0 && !data) return false;
    Stream& s = streams_[static_cast<size_t>(stream)];
    if (s.superIndex.size() >= kSuperIndexEntries) {
        lastError_ = "the file's index is full";
        failed_ = true;
        return false;
    }
    const uint64_t chunkBytes = 8 + size + (size & 1);
    // Room for this chunk and every index entry it adds to the part.
    const uint64_t partSize = fileEnd_ - riffStart_ + PartIndexBytes() + chunkBytes + 8 + 16 + 64;
    if (partSize > riffLimit_) {
        bool anyChunk = false;
        for (const auto& other : streams_) anyChunk = anyChunk || !other.partEntries.empty();
        if (anyChunk && (!EndPart() || !BeginPart())) return false;
    }
    // The chunk's id and size, built in place: this runs once a chunk.
    uint8_t head[8];
    WriteUInt32LE(s.chunkId, head);
    WriteUInt32LE(size, head + 4);
    const uint64_t chunkAt = fileEnd_;
    if (!Append(head, sizeof head)) return false;
    if (size > 0 && !Append(data, size)) return false;
    if (size & 1) {
        const uint8_t pad = 0;
        if (!Append(&pad, 1)) return false;
    }
    s.partEntries.push_back({chunkAt + 8, size, keyFrame, samples});
    if (partCount_ == 1) {
        legacyIndex_.push_back({s.chunkId, keyFrame ? kAviifKeyFrame : 0u,
                                static_cast<uint32_t>(chunkAt - (moviStart_ + 8)), size});
        ++s.firstPartChunks;
    }
    ++s.chunksWritten;
    s.samplesWritten += samples;
    s.maxChunkSize = std::max(s.maxChunkSize, size);
    // Written whole chunks at a time, so a failed write leaves a clean cut.
    return pending_.size() < writeBuffer_ || Flush();
}

bool AviRiffWriter::EndPart() {
    // One standard index per stream at the end of this part's movi list.
    for (size_t i = 0; i < streams_.size(); ++i) {
        Stream& s = streams_[i];
        if (s.partEntries.empty()) continue;
        const uint64_t base = s.partEntries.front().dataOffset;
        Bytes ix;
        const size_t at = ix.open(IndexChunkId(static_cast<int>(i)));
        ix.u16(2);
        ix.u8(0);
        ix.u8(kIndexOfChunks);
        ix.u32(static_cast<uint32_t>(s.partEntries.size()));
        ix.u32(s.chunkId);
        ix.u64(base);
        ix.u32(0);
        uint32_t duration = 0;
        for (const auto& e : s.partEntries) {
            ix.u32(static_cast<uint32_t>(e.dataOffset - base));
            ix.u32(e.size | (e.keyFrame ? 0u : 0x80000000u));
        }
        ix.close(at);
        // Video counts frames; audio counts samples by chunk size.
        if (s.header.sampleSize > 0) {
            for (const auto& e : s.partEntries) duration += e.size / s.header.sampleSize;
        } else {
            duration = static_cast<uint32_t>(s.partEntries.size());
        }
        const uint64_t ixAt = fileEnd_;
        if (!Append(ix.v.data(), ix.v.size())) return false;
        s.superIndex.push_back({ixAt, static_cast<uint32_t>(ix.v.size()), duration});
        s.partEntries.clear();
    }
    // Close the movi list.
    const uint32_t moviSize = static_cast<uint32_t>(fileEnd_ - moviStart_ - 8);
    if (!WriteAt(moviStart_ + 4, &moviSize, 4)) return false;
    if (partCount_ == 1) {
        Bytes idx;
        const size_t at = idx.open(FourCC("idx1"));
        for (const auto& e : legacyIndex_) {
            idx.u32(e.chunkId);
            idx.u32(e.flags);
            idx.u32(e.offset);
            idx.u32(e.size);
        }
        idx.close(at);
        if (!Append(idx.v.data(), idx.v.size())) return false;
    }
    const uint32_t riffSize = static_cast<uint32_t>(fileEnd_ - riffStart_ - 8);
    return WriteAt(riffStart_ + 4, &riffSize, 4);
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
    // A failure inside a part's own start (its RIFF and movi headers) is not
    // cut back to: the file stays as it is.
    if (end < moviStart_ + 12) return false;
    for (Stream& s : streams_) {
        while (!s.partEntries.empty() && s.partEntries.back().dataOffset - 8 >= end) {
            const IndexEntry& e = s.partEntries.back();
            s.samplesWritten -= e.samples;
            --s.chunksWritten;
            if (partCount_ == 1) --s.firstPartChunks;
            s.partEntries.pop_back();
        }
    }
    if (partCount_ == 1)
        while (!legacyIndex_.empty() && moviStart_ + 8 + legacyIndex_.back().offset >= end) legacyIndex_.pop_back();
    pending_.clear();
    fileEnd_ = end;
    failed_ = false;
    return ::ftruncate(fd_, static_cast<off_t>(end)) == 0;
}

bool AviRiffWriter::FinishWithoutIndexes(uint64_t chunksEnd) {
    pending_.clear();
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
    const bool complete = !failed_;
    const std::string firstError = lastError_;
    // After a failed write, cut back to the last chunk that reached the disk
    // whole, so that the file is still an AVI file of what it holds.
    bool usable = complete || DropUnwritten();
    bool indexed = false;
    if (usable) {
        const uint64_t chunksEnd = fileEnd_;
        indexed = EndPart();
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
