/*
 * Builds day folder paths, lists their files and reads wave headers with plain POSIX calls.
 * ListAudioFiles rests on ListFilesEndingIn, and ReadWaveDataChunk on OpenRegularFile and ReadAt.
 * Failures come back as empty, zero, -1 or false values rather than exceptions, and no state is
 * shared between calls.
 */
#include "legacy/gavinor/ChannelFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "CommonLibrary/FileAndFolderHelper.h"

namespace gavinor_files {

std::string DayText(long time) {
    const time_t t = static_cast<time_t>(time);
    struct tm parts {};
    // A time that has no calendar form gives an empty day text.
    if (localtime_r(&t, &parts) == nullptr) return std::string();
    char text[32];
    std::snprintf(text, sizeof text, "%d%.2d%.2d", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday);
    return text;
}

std::string ChannelDayFolder(const std::string& root, int channel, long time) {
    char number[16];
    // Three digits are a minimum, not a limit: 7 becomes "007/" and 1234 becomes "1234/".
    std::snprintf(number, sizeof number, "%.3d/", channel);
    std::string folder = root;
    if (folder.empty() || (folder.back() != '/' && folder.back() != '\\')) folder += '/';
    return folder + number + DayText(time) + "/";
}

long EpochFromCalendar(const struct tm& calendar) {
    struct tm copy = calendar;
    // -1 lets mktime work out whether daylight saving applies on that date. It also normalises its
    // argument, hence the copy.
    copy.tm_isdst = -1;
    return static_cast<long>(mktime(&copy));
}

std::vector<std::string> ListFilesEndingIn(const std::string& folder, const std::string& suffix) {
    std::vector<std::string> listed, out;
    // A missing folder is an empty day, not a failure to report.
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return out;
    CFileAndFolderHelper::EnumerateFiles(listed, folder, suffix, false);
    // The ending is compared again here, case included, so "a.WAV" is dropped for ".wav". The
    // order of the enumeration is kept.
    for (std::string& path : listed)
        if (path.size() > suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0)
            out.push_back(std::move(path));
    return out;
}

std::vector<std::string> ListAudioFiles(const std::string& folder) {
    std::vector<std::string> files = ListFilesEndingIn(folder, ".wav");
    if (files.empty()) files = ListFilesEndingIn(folder, ".mp3");
    return files;
}


int OpenRegularFile(const std::string& path) {
    // Without blocking, so a FIFO in a file's place does not hold the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st {};
    // The check runs on the open descriptor, so it judges the very file that will be read, even if
    // the path is replaced meanwhile. On success the caller must close the descriptor.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool ReadAt(int fd, int64_t offset, void* data, size_t count, size_t* got) {
    size_t done = 0;
    while (done < count) {
        const ssize_t n =
            ::pread(fd, static_cast<char*>(data) + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        // Zero means end of file: asking for 12 bytes of a 5-byte file sets *got to 5 and returns
        // false.
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    if (got != nullptr) *got = done;
    return done == count;
}

namespace {

uint32_t Le32(const unsigned char* p) {
    // Widening before the shift keeps a top byte of 0x80 or more out of the sign bit of an int.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

bool ReadWaveDataChunk(const std::string& path, uint16_t formatTag, int64_t* dataOffset, int64_t* dataBytes) {
    const int fd = OpenRegularFile(path);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const int64_t size = ok ? st.st_size : 0;
    unsigned char head[12];
    // The 12-byte read must come before the length test: it proves size is at least 12, so size -
    // 8 cannot go negative. Bytes after the RIFF length are tolerated.
    ok = ok && ReadAt(fd, 0, head, sizeof head) && std::memcmp(head, "RIFF", 4) == 0 &&
         std::memcmp(head + 8, "WAVE", 4) == 0 && Le32(head + 4) <= static_cast<uint64_t>(size - 8);
    bool formatSeen = false, found = false;
    // Chunks up to the data chunk, each inside the file.
    for (int64_t at = 12; ok && !found && at + 8 <= size;) {
        unsigned char chunk[8];
        ok = ReadAt(fd, at, chunk, sizeof chunk);
        const int64_t length = ok ? Le32(chunk + 4) : 0;
        // Subtracting from size keeps the bound exact; a chunk that claims more than the file
        // holds ends the walk as a failure.
        ok = ok && length <= size - at - 8;
        if (!ok) break;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            unsigned char format[2];
            ok = length >= 16 && ReadAt(fd, at + 8, format, 2) &&
                 (static_cast<uint16_t>(format[0] | format[1] << 8) == formatTag);
            formatSeen = ok;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // A data chunk ahead of the format chunk fails. The outputs are written either way, so
            // they count only when the result is true.
            found = formatSeen;
            ok = formatSeen;
            *dataOffset = at + 8;
            *dataBytes = length;
        }
        // Chunks are padded to even lengths: a 16-byte format chunk at 12 leads to 36, while a
        // 17-byte one leads to 38. With data at 36, the offset reported is 44.
        at += 8 + length + (length & 1);
    }
    ::close(fd);
    // Running out of chunks leaves ok true, so found is needed as well.
    return ok && found;
}

}  // namespace gavinor_files

namespace gavinor {

long GetAudioFileDuration(const std::string& path, long bytesPerSecond) {
    if (bytesPerSecond <= 0) return 0;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    // The whole file counts, header included, and the fraction is dropped: 16044 bytes at 8000 per
    // second give 2, and 7999 give 0.
    return static_cast<long>(static_cast<uint64_t>(st.st_size) / static_cast<uint64_t>(bytesPerSecond));
}

}  // namespace gavinor
