// The playback manager's access to the older .hxv video files.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <sys/stat.h>

#include "common/CUniqueFile.h"
#include "legacy/gavinor/ChannelFiles.h"
#include "legacy/gavinor/GavinorManager.h"

namespace {

// The listing's index of the file that spans time (start <= time < its last
// frame's time); -1 when none does.
int FindSpanningVideo(const std::vector<std::string>& files, long time) {
    // The start time comes from the file name, so files that begin later are passed over before
    // the costly walk through the frames. A damaged file is skipped, as is one without frames,
    // whose end is 0. The end is exclusive: with a file from 1000 to 1500, time 1499 matches and
    // 1500 does not.
    for (size_t i = 0; i < files.size(); ++i) {
        if (time < CUniqueFile(files[i]).GetTime()) continue;
        long end = 0, start = 0;
        BITMAPINFOHEADER header;
        if (gavinor::GetVideoFileTimes(files[i], &header, &end, &start) && time < end) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace

bool cGavinorManager::FindVideoFile(const std::string& root, const struct tm& calendar, const std::string&,
                                    std::string* path, long* startTime) {
    const long time = gavinor_files::EpochFromCalendar(calendar);
    const std::vector<std::string> files =
        gavinor_files::ListFilesEndingIn(gavinor_files::ChannelDayFolder(root, 0, time), ".hxv");
    if (files.empty()) return false;
    // Cleared once the day folder is known to hold video files, so an empty folder leaves the
    // caller's path as it was, while a time that no file spans leaves it empty. The start time is
    // written on success alone.
    if (path != nullptr) path->clear();
    const int index = FindSpanningVideo(files, time);
    if (index < 0) return false;
    if (path != nullptr) *path = files[index];
    if (startTime != nullptr) *startTime = CUniqueFile(files[index]).GetTime();
    return true;
}

bool cGavinorManager::FindNextVideoFile(const std::string& root, const struct tm& calendar, const std::string&,
                                        std::string* path, long* startTime) {
    const long time = gavinor_files::EpochFromCalendar(calendar);
    const std::vector<std::string> files =
        gavinor_files::ListFilesEndingIn(gavinor_files::ChannelDayFolder(root, 0, time), ".hxv");
    if (files.empty()) return false;
    if (path != nullptr) path->clear();
    const int index = FindSpanningVideo(files, time);
    // Next means the entry behind the spanning file in the day's listing. A time in a gap between
    // files therefore fails, as does one in the last file of the folder, because the following day
    // is not searched.
    if (index < 0 || index + 1 >= static_cast<int>(files.size())) return false;
    if (path != nullptr) *path = files[index + 1];
    if (startTime != nullptr) *startTime = CUniqueFile(files[index + 1]).GetTime();
    return true;
}

bool cGavinorManager::SelectVideoFile(const std::string& path) {
    // Dropped before the new file is examined, so a failed call leaves no video current and the
    // frame calls then return 0.
    videoPath_.clear();
    frame_ = sFrameInfo{};
    const int fd = gavinor_files::OpenRegularFile(path);
    if (fd < 0) return false;
    struct stat st {};
    sFrameInfo first;
    size_t got = 0;
    // The frame's data must fit between its header and the end of the file: in a file of 1069
    // bytes, 40 and 29 go to the two headers and the length may be at most 1000.
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                    gavinor_files::ReadAt(fd, gavinor::kVideoHeaderBytes, &first, sizeof first, &got) &&
                    first.length <= static_cast<uint64_t>(st.st_size - gavinor::kVideoHeaderBytes -
                                                          gavinor::kFrameHeaderBytes);
    ::close(fd);
    if (!ok) return false;
    videoPath_ = path;
    frame_ = first;
    // The offset field stored in the file is replaced by the place the header was really read
    // from, since the later calls compute their file positions from it.
    frame_.offset = static_cast<uint32_t>(gavinor::kVideoHeaderBytes);
    return true;
}

int cGavinorManager::CopyCurrentVideoFrame(uint8_t* buffer, int length) {
    // A first check against the length already known, without opening the file. Negative lengths
    // are refused before the cast to unsigned would turn them into huge ones.
    if (videoPath_.empty() || buffer == nullptr || length < 0 || static_cast<uint32_t>(length) < frame_.length)
        return 0;
    const int fd = gavinor_files::OpenRegularFile(videoPath_);
    if (fd < 0) return 0;
    struct stat st {};
    sFrameInfo header;
    size_t got = 0;
    // Stays -1 when the header cannot be read again, which keeps that case apart from the 0 for a
    // frame that does not fit.
    int result = -1;
    if (::fstat(fd, &st) == 0 && gavinor_files::ReadAt(fd, frame_.offset, &header, sizeof header, &got)) {
        // The header read again names the data; they must fit the buffer and the file.
        const int64_t dataAt = static_cast<int64_t>(frame_.offset) + gavinor::kFrameHeaderBytes;
        if (header.length > static_cast<uint32_t>(length) || dataAt + header.length > st.st_size) {
            result = 0;
        } else {
            // The header just read becomes the current one, so that MoveFrameToNextHeader steps
            // over the length that was used here. Its stored offset is again replaced, by the
            // unchanged position of the header.
            frame_ = header;
            frame_.offset = static_cast<uint32_t>(dataAt - gavinor::kFrameHeaderBytes);
            gavinor_files::ReadAt(fd, dataAt, buffer, header.length, &got);
            // A frame of length 0 is valid and gives 0; -1 is kept for a frame that should have
            // data when no byte arrived.
            result = got > 0 || header.length == 0 ? static_cast<int>(got) : -1;
        }
    }
    ::close(fd);
    return result;
}

int cGavinorManager::MoveFrameToNextHeader() {
    if (videoPath_.empty()) return 0;
    const int fd = gavinor_files::OpenRegularFile(videoPath_);
    if (fd < 0) return 0;
    // The next header follows the current header and its data directly: offset 40 with 1000 bytes
    // of data leads to 1069. The sum is formed in 64 bits, so it cannot wrap around.
    const int64_t next = static_cast<int64_t>(frame_.offset) + frame_.length + gavinor::kFrameHeaderBytes;
    struct stat st {};
    sFrameInfo header;
    size_t got = 0;
    int moved = 0;
    // If the next header or its data is incomplete, frame_ is left as it is: the last whole frame
    // stays current and repeated calls keep returning 0.
    if (::fstat(fd, &st) == 0 && gavinor_files::ReadAt(fd, next, &header, sizeof header, &got) &&
        header.length <= static_cast<uint64_t>(st.st_size - next - gavinor::kFrameHeaderBytes)) {
        frame_ = header;
        // The place the header was read from, whatever its offset field says.
        frame_.offset = static_cast<uint32_t>(next);
        moved = 1;
    }
    ::close(fd);
    return moved;
}

bool cGavinorManager::CopySetPositionSystemTime(double* out) const {
    if (systemTimePosition_ <= 0) return false;
    if (out != nullptr) *out = systemTimePosition_;
    return true;
}

bool cGavinorManager::CopySetPositionVideoTime(double* out) const {
    if (videoTimePosition_ <= 0) return false;
    if (out != nullptr) *out = videoTimePosition_;
    return true;
}
