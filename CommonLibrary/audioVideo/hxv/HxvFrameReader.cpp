#include "CommonLibrary/audioVideo/hxv/HxvFrameReader.h"

#include <sys/stat.h>

#include <algorithm>

#include "CommonLibrary/audioVideo/hxv/HxvFrameHeader.h"
#include "CommonLibrary/audioVideo/hxv/HxvNavigatorAndFormatter.h"

namespace {
// Sequential reads of up to this much; a smaller file is read in one.
constexpr size_t kReadBytes = size_t{4} << 20;
}  // namespace

HxvFrameReader::HxvFrameReader() = default;

bool HxvFrameReader::open(const std::string& path, uint64_t firstFrame) {
    if (in_.is_open()) return false;
    // Only a regular file: the stream's open would wait for a writer on a
    // FIFO under the name.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) return false;
    const size_t bytes = static_cast<size_t>(std::min<uint64_t>(kReadBytes, static_cast<uint64_t>(info.st_size) + 1));
    streamBuffer_.reset(new char[bytes]);
    in_.rdbuf()->pubsetbuf(streamBuffer_.get(), static_cast<std::streamsize>(bytes));
    in_.open(path, std::ios::in | std::ios::binary);
    if (!in_.is_open()) return false;
    in_.seekg(0, std::ios::end);
    const std::streamoff end = in_.tellg();
    if (end < 0 || !header_.readFromStream(in_) || !header_.hasUsableFrameLayout()) return false;
    fileSize_ = static_cast<uint64_t>(end);
    position_ = firstFrame > 0 ? firstFrame : header_.getFirstFrameOffset();
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(position_));
    return !in_.fail();
}

bool HxvFrameReader::next(double* epochTime, const uint8_t** data, uint32_t* length) {
    if (!in_.is_open() || !header_.hasUsableFrameLayout()) return false;
    const uint32_t headerSize = header_.getFrameHeaderSize();
    uint8_t bytes[HxvFileHeader::kMaximumFrameHeaderSize];
    if (headerSize > sizeof bytes || position_ + headerSize > fileSize_) return false;
    in_.read(reinterpret_cast<char*>(bytes), headerSize);
    // Taken as the navigator takes it: the marker and the header checksum
    // decide, not the plausibility of the other fields.
    HxvFrameHeader frame(&header_);
    if (in_.fail()) return false;
    frame.decode(bytes, headerSize);
    if (!frame.isValid()) return false;
    const uint32_t size = frame.getLengthOfFrameData();
    const uint64_t dataStart = position_ + headerSize;
    if (size > HxvNavigatorAndFormatter::kMaximumFrameDataBytes || dataStart + size > fileSize_) return false;
    if (picture_.size() < size) picture_.resize(size);
    in_.read(reinterpret_cast<char*>(picture_.data()), size);
    if (in_.fail()) return false;
    framePosition_ = position_;
    frame_ = frame;
    position_ = dataStart + size;
    *epochTime = frame.getEpochTime();
    *data = picture_.data();
    *length = size;
    return true;
}
