// Whole-file encryption and decryption of recorded channel files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "CommonLibrary/EncryptionFile.h"
#include "CommonLibrary/FileAndFolderHelper.h"
#include "CommonLibrary/RecordingFileNames.h"
#include "CommonLibrary/SecretWipe.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"

namespace {

// A multiple of 8, so blocks stay continuous from one chunk to the next.
constexpr size_t kChunkBytes = 10000;
// The bytes EncryptInclusive adds behind the content and DecryptInclusive takes off again: a
// source of 25000 bytes gives an output of 25004.
constexpr size_t kTrailerBytes = 4;

// Owns one descriptor and closes it at the end of the scope, which covers the early returns below.
// It cannot be copied, since two owners would close the same number twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Flushes to disk and closes; false when either fails.
    bool SyncAndClose() {
        // The close runs even when the flush failed. fd_ is then set to -1, so the destructor does
        // not close a number that may by now belong to another file.
        const bool synced = ::fsync(fd_) == 0;
        const bool closed = ::close(fd_) == 0;
        fd_ = -1;
        return synced && closed;
    }

private:
    int fd_;
};

// Reads exactly count bytes; false on an error or an early end of file.
bool ReadFully(int fd, char* data, size_t count) {
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(fd, data + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        // A result of 0 is the end of the file, so a source that became shorter after its size was
        // taken gives false instead of an endless loop.
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Writes exactly count bytes and goes on after a partial write: when 4096 of 10000 bytes are
// taken, the next call offers the other 5904. An interrupted call is repeated; a result of 0
// counts as a failure.
bool WriteFully(int fd, const char* data, size_t count) {
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd, data + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The path beside the source with the same name fields, the given segment and extension.
std::string SiblingPath(const std::string& path, const MediaFileNameFields& name, int segment,
                        const std::string& extension) {
    return plat::path::Join(plat::path::Parent(path),
                            BuildMediaFileName(name.prefix, name.startTime, name.utcOffset,
                                               name.folderIndex, name.streamCode, segment, extension,
                                               true));
}

// The key depends on the pass phrase and the start time in the file name, cut to whole seconds:
// 1700000000.75 counts as 1700000000. Renaming a file to another start time therefore changes what
// the key is made from.
uint32_t KeyForFile(const std::string& passPhrase, const MediaFileNameFields& name) {
    uint32_t key = 0;
    chxEncryptionFile::GenerateKey(key, passPhrase, static_cast<uint32_t>(static_cast<int64_t>(name.startTime)));
    return key;
}

enum class Direction { kEncipher, kDecipher };

// Copies the first contentBytes of source into a fresh output, through the
// cipher, then appends the trailer when one is given. The output is removed
// again when anything fails.
bool CopyThroughCipher(int source, const std::string& outputPath, uint64_t contentBytes,
                       uint32_t keyValue, Direction direction, const char* trailer) {
    FileDescriptor output(plat::fs::OpenRegularFileForWriting(outputPath, O_WRONLY | O_CREAT | O_TRUNC));
    if (!output.valid()) return false;
    std::vector<char> buffer(kChunkBytes);
    bool ok = true;
    uint64_t remaining = contentBytes;
    // A content of 25000 bytes passes as chunks of 10000, 10000 and 5000. Only the last one can be
    // shorter than kChunkBytes, and an empty content skips the loop.
    while (ok && remaining > 0) {
        const size_t count = remaining < kChunkBytes ? static_cast<size_t>(remaining) : kChunkBytes;
        ok = ReadFully(source, buffer.data(), count);
        if (!ok) break;
        if (direction == Direction::kEncipher) {
            chxEncryptionFile::EncryptChunk(buffer.data(), static_cast<int>(count), keyValue);
        } else {
            chxEncryptionFile::DecryptChunk(buffer.data(), static_cast<int>(count), keyValue);
        }
        ok = WriteFully(output.get(), buffer.data(), count);
        remaining -= count;
    }
    if (ok && trailer != nullptr) ok = WriteFully(output.get(), trailer, kTrailerBytes);
    // SyncAndClose stands first so that it also runs after an earlier failure. The output is thus
    // closed before it is removed, and a failed flush counts as a failed copy.
    ok = output.SyncAndClose() && ok;
    if (!ok) plat::fs::RemoveFile(outputPath);
    return ok;
}

// When fstat fails the descriptor stays open in *fd, so the caller must take it over whatever the
// result.
bool OpenSource(const std::string& path, int* fd, uint64_t* size) {
    *fd = plat::fs::OpenRegularFileForReading(path);
    if (*fd < 0) return false;
    struct stat st {};
    if (::fstat(*fd, &st) != 0) return false;
    *size = static_cast<uint64_t>(st.st_size);
    return true;
}

}  // namespace

bool chxEncryptionFile::EncryptInclusive(std::string path, uint32_t keyValue) {
    MediaFileNameFields name;
    if (!ReadChannelFileName(path, &name)) return false;
    const std::string outputPath = SiblingPath(path, name, 1, "eaf");
    // Opening the output empties it, so a source that already has the output's name would be lost
    // before it was read.
    if (outputPath == path) return false;
    int fd = -1;
    uint64_t size = 0;
    const bool opened = OpenSource(path, &fd, &size);
    // Takes the descriptor over before the result is tested, so it is closed on the failure path
    // too.
    FileDescriptor source(fd);
    if (!opened) return false;
    char trailer[kTrailerBytes];
    // Low byte first, whatever the machine's own order: 0x12345678 is stored as 78 56 34 12.
    // DecryptInclusive puts the bytes together in the same order.
    for (size_t i = 0; i < kTrailerBytes; ++i) trailer[i] = static_cast<char>((keyValue >> (8 * i)) & 0xFF);
    return CopyThroughCipher(source.get(), outputPath, size, keyValue, Direction::kEncipher, trailer);
}

bool chxEncryptionFile::DecryptInclusive(std::string path, uint32_t keyValue) {
    MediaFileNameFields name;
    if (!ReadChannelFileName(path, &name)) return false;
    const std::string outputPath = SiblingPath(path, name, 0, "daf");
    if (outputPath == path) return false;
    int fd = -1;
    uint64_t size = 0;
    const bool opened = OpenSource(path, &fd, &size);
    FileDescriptor source(fd);
    // The size test also keeps the unsigned subtractions below from wrapping. A file of exactly
    // four bytes has no content and gives an empty output.
    if (!opened || size < kTrailerBytes) return false;

    unsigned char trailer[kTrailerBytes];
    // pread leaves the file position at the start, where CopyThroughCipher begins to read.
    if (::pread(source.get(), trailer, kTrailerBytes, static_cast<off_t>(size - kTrailerBytes)) !=
        static_cast<ssize_t>(kTrailerBytes))
        return false;
    const uint32_t stored = static_cast<uint32_t>(trailer[0]) | static_cast<uint32_t>(trailer[1]) << 8 |
                            static_cast<uint32_t>(trailer[2]) << 16 | static_cast<uint32_t>(trailer[3]) << 24;
    // Tested before the output is opened, so a wrong key leaves an existing .daf file untouched.
    if (stored != keyValue) return false;
    return CopyThroughCipher(source.get(), outputPath, size - kTrailerBytes, keyValue,
                             Direction::kDecipher, nullptr);
}

bool chxEncryptionFile::EncryptQueuedAudioFilesInSession(std::string root, std::string second,
                                                         std::string passPhrase, int year, int month,
                                                         int day, int channel) {
    std::vector<std::string> files;
    CFileAndFolderHelper::EnumerateSessionFiles(files, root, second, year, month, day, "qfe", channel);
    bool allDone = true;
    // A file that fails is noted in the result but does not stop the others, and a session without
    // files gives true. The .qfe sources stay where they are.
    for (const std::string& path : files) {
        if (plat::path::Extension(path) != ".qfe") continue;
        MediaFileNameFields name;
        if (!ReadChannelFileName(path, &name) || !EncryptInclusive(path, KeyForFile(passPhrase, name)))
            allDone = false;
    }
    WipeSecret(passPhrase);
    return allDone;
}

bool chxEncryptionFile::DecryptEncryptedAudioFile(std::string path, std::string passPhrase) {
    MediaFileNameFields name;
    const bool read = ReadChannelFileName(path, &name);
    // The 0 for an unreadable name is never used as a key, because the && below then skips the
    // deciphering.
    uint32_t key = read ? KeyForFile(passPhrase, name) : 0;
    WipeSecret(passPhrase);
    const bool deciphered = read && DecryptInclusive(path, key);
    WipeSecret(&key, sizeof key);
    if (!deciphered) return false;
    // The content is deciphered under the .daf name and renamed only when complete, so a partial
    // result never bears the .mp3 name. A failed rename makes the whole call false.
    const std::string daf = SiblingPath(path, name, 0, "daf");
    return plat::fs::MoveNoReplace(daf, SiblingPath(path, name, 0, "mp3"));
}
