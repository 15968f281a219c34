/*
 * Enciphers data with TEA, derives key values from pass strings, and keeps enciphered copies of
 * time ranges of channel files along with text records that describe them. EncryptInclusive turns
 * a time range into a byte range, reads and enciphers those bytes in memory, writes them to a new
 * file and then adds a record to the range's record file. ParseEncryptionFile reads such a record
 * file back, passing each record line to the chxEncryptedFileData constructor, which checks the
 * fields that Serialize joins. An existing record file must parse before either file is written.
 */
#include "CommonLibrary/EncryptionFile.h"

#include "CommonLibrary/RecordingFileNames.h"
#include "CommonLibrary/SecretWipe.h"
#include "CommonLibrary/TextEncoding.h"
#include "platform/fmt/c_format.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// TEA's round constant; both directions must use the same value.
constexpr uint32_t kDelta = 0x9E3779B9u;

// Reading through unsigned char keeps bytes from 0x80 up from being sign-extended into the higher
// bytes of the word.
uint32_t LoadLittleEndian(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}

void StoreLittleEndian(char* p, uint32_t value) {
    // The lowest byte goes first whatever the host's byte order: 0x11223344 is stored as 44 33 22
    // 11.
    for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Runs 32 cycles in which b is mixed with the a just updated. The additions wrap modulo 2^32,
// which unsigned arithmetic guarantees and Decipher relies on.
void Encipher(uint32_t* v0, uint32_t* v1, const uint32_t k[4]) {
    uint32_t a = *v0, b = *v1, sum = 0;
    for (int i = 0; i < 32; ++i) {
        sum += kDelta;
        a += ((b << 4) + k[0]) ^ (b + sum) ^ ((b >> 5) + k[1]);
        b += ((a << 4) + k[2]) ^ (a + sum) ^ ((a >> 5) + k[3]);
    }
    *v0 = a;
    *v1 = b;
}

void Decipher(uint32_t* v0, uint32_t* v1, const uint32_t k[4]) {
    // The sum starts at the value Encipher ends with, modulo 2^32, and each cycle undoes the steps
    // backwards: b before a, and the sum last.
    uint32_t a = *v0, b = *v1, sum = kDelta * 32;
    for (int i = 0; i < 32; ++i) {
        b -= ((a << 4) + k[2]) ^ (a + sum) ^ ((a >> 5) + k[3]);
        a -= ((b << 4) + k[0]) ^ (b + sum) ^ ((b >> 5) + k[1]);
        sum -= kDelta;
    }
    *v0 = a;
    *v1 = b;
}

// Shared block loop of both directions; the cipher passed in is the only difference. Null data or
// fewer than 8 bytes leave everything unchanged.
template <typename Cipher>
void ApplyToBlocks(char* data, int length, unsigned int keyValue, Cipher cipher) {
    if (data == nullptr || length < 8) return;
    const uint32_t key[4] = {keyValue, 0, 0, 0};
    // Only offsets with 8 bytes left are visited: a length of 20 handles offsets 0 and 8 and
    // leaves the last 4 bytes alone.
    for (int offset = 0; offset + 8 <= length; offset += 8) {
        uint32_t v0 = LoadLittleEndian(data + offset);
        uint32_t v1 = LoadLittleEndian(data + offset + 4);
        cipher(&v0, &v1, key);
        StoreLittleEndian(data + offset, v0);
        StoreLittleEndian(data + offset + 4, v1);
    }
}

}  // namespace

void chxEncryptionFile::EncryptChunk(char* data, int length, unsigned int keyValue) {
    ApplyToBlocks(data, length, keyValue, Encipher);
}

// The length comes back as given, also when null data or a length below 8 left nothing to
// decipher.
int chxEncryptionFile::DecryptChunk(char* data, int length, unsigned int keyValue) {
    ApplyToBlocks(data, length, keyValue, Decipher);
    return length;
}

void chxEncryptionFile::GenerateKey(uint32_t& keyValue, std::string passString, uint32_t seed) {
    // Rounds the length up to a multiple of 8: 10 characters take 16 bytes, 8 stay at 8.
    const size_t padded = (passString.size() + 7) / 8 * 8;
    std::vector<char> buffer(padded, 0);
    std::copy(passString.begin(), passString.end(), buffer.begin());
    char block[8] = {};
    // Byte i of each 8-byte piece is folded into byte i of the block, so a text of any length ends
    // as one block.
    for (size_t offset = 0; offset < padded; offset += 8) {
        for (int i = 0; i < 8; ++i) block[i] ^= buffer[offset + i];
    }
    EncryptChunk(block, 8, seed);
    keyValue = LoadLittleEndian(block);
    // The pass string's copies are wiped; the caller wipes its own.
    WipeSecret(block, sizeof block);
    WipeSecret(buffer);
    WipeSecret(passString);
}

void TeaEncipherBuffer(char* data, int length, uint32_t key) { chxEncryptionFile::EncryptChunk(data, length, key); }

int TeaDecipherBuffer(char* data, int length, uint32_t key) {
    return chxEncryptionFile::DecryptChunk(data, length, key);
}

void DeriveTeaKey(uint32_t* key, std::string passText, uint32_t seed) {
    // The result goes through a local, so a null key pointer is tolerated and the local can be
    // wiped afterwards.
    uint32_t value = 0;
    chxEncryptionFile::GenerateKey(value, std::move(passText), seed);
    if (key != nullptr) *key = value;
    WipeSecret(&value, sizeof value);
}

// Time ranges of channel files and their ".dat" records.
namespace {

constexpr char kFieldSeparator = '\x81';
constexpr const char* kRecordFileHeader = "ENCIPHERED-RANGES 1";
constexpr const char* kRecordFileTrailer = "END ";
// Bounds both the bytes EncryptInclusive reads into memory at once and the end of the byte range a
// record may name.
constexpr int64_t kMaxRangeBytes = int64_t{1} << 31;

// The number must fill the text: "12x", a leading space or a plus sign fails, and so does a value
// that overflows 64 bits.
bool ParseWholeInt64(const std::string& text, int64_t* out) {
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, *out);
    return result.ec == std::errc() && result.ptr == end;
}

// A text without control characters (a zero byte or a line end among them).
bool IsPlainText(const std::string& text) {
    // The unsigned type lets Windows-1252 and UTF-8 bytes from 0x80 up pass; as signed values they
    // would be negative and count as control characters.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return false;
    return !text.empty();
}

// A single file name: no separator, no "..", no control character.
bool IsPlainFileName(const std::string& name) {
    // Two dots are refused anywhere in the name, so "a..b" fails as well.
    if (!IsPlainText(name) || name == "." || name.find("..") != std::string::npos) return false;
    return name.find_first_of("/\\") == std::string::npos;
}

// Reads at most limit bytes of a regular file opened read-only; false when it
// is not one, is larger or cannot be read whole.
bool ReadBoundedFile(const std::string& path, int64_t limit, std::string* out) {
    // O_NOFOLLOW refuses a symbolic link as the last path component, and O_NONBLOCK keeps the open
    // from waiting on a FIFO. The type and size are then taken from the open descriptor, so they
    // describe the very file that is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= limit;
    if (ok) {
        out->assign(static_cast<size_t>(st.st_size), '\0');
        size_t done = 0;
        while (ok && done < out->size()) {
            const ssize_t n = ::pread(fd, out->data() + done, out->size() - done, static_cast<off_t>(done));
            if (n < 0 && errno == EINTR) continue;
            // Zero bytes before the expected size means the file shrank after fstat, which counts
            // as a failure.
            ok = n > 0;
            if (ok) done += static_cast<size_t>(n);
        }
    }
    ::close(fd);
    return ok;
}

// The trailer repeats the number of records, which ParseEncryptionFile compares with the lines it
// finds.
std::string RecordFileText(const std::vector<std::unique_ptr<chxEncryptedFileData>>& records) {
    std::string text = std::string(kRecordFileHeader) + "\n";
    for (const auto& record : records) text += record->Serialize() + "\n";
    return text + kRecordFileTrailer + std::to_string(records.size()) + "\n";
}

}  // namespace

// Cuts the text at each separator byte and checks the pieces. An early return leaves valid_ false,
// though some numeric members may already be set, so callers must ask IsValid() before using any
// field.
chxEncryptedFileData::chxEncryptedFileData(const std::string& text) {
    std::vector<std::string> fields;
    size_t from = 0;
    for (size_t at = text.find(kFieldSeparator); at != std::string::npos; at = text.find(kFieldSeparator, from)) {
        fields.push_back(text.substr(from, at - from));
        from = at + 1;
    }
    fields.push_back(text.substr(from));
    // Ten fields mean exactly nine separators; the first field is the format version.
    if (fields.size() != 10 || fields[0] != "1") return;
    int64_t channel = 0, bytesPerSecond = 0;
    if (!ParseWholeInt64(fields[2], &channel) || !ParseWholeInt64(fields[3], &StartTime) ||
        !ParseWholeInt64(fields[4], &EndTime) || !ParseWholeInt64(fields[7], &Offset) ||
        !ParseWholeInt64(fields[8], &Length) || !ParseWholeInt64(fields[9], &bytesPerSecond))
        return;
    Location = Windows1252ToUtf8(fields[1]);
    SourceName = Windows1252ToUtf8(fields[5]);
    EncipheredName = Windows1252ToUtf8(fields[6]);
    // The length is compared with what the offset leaves of the limit, so the two are never added
    // and cannot overflow. The offset is checked first, which keeps that difference from going
    // negative.
    valid_ = channel >= 0 && channel <= 9999 && StartTime <= EndTime && Offset >= 0 && Length >= 0 &&
             Offset <= kMaxRangeBytes && Length <= kMaxRangeBytes - Offset && bytesPerSecond > 0 &&
             bytesPerSecond <= INT32_MAX && IsPlainText(Location) && IsPlainFileName(SourceName) &&
             IsPlainFileName(EncipheredName);
    // Clamping keeps the narrowing to 32 bits in range even for a record just found invalid.
    Channel = static_cast<int32_t>(std::clamp<int64_t>(channel, 0, 9999));
    BytesPerSecond = static_cast<int32_t>(std::clamp<int64_t>(bytesPerSecond, 0, INT32_MAX));
}

chxEncryptedFileData::~chxEncryptedFileData() = default;

std::string chxEncryptedFileData::Serialize() const {
    // Joined piece by piece: a text field is never cut at a zero byte.
    const std::string fields[] = {"1",
                                  Utf8ToWindows1252(Location, true),
                                  std::to_string(Channel),
                                  std::to_string(StartTime),
                                  std::to_string(EndTime),
                                  Utf8ToWindows1252(SourceName, true),
                                  Utf8ToWindows1252(EncipheredName, true),
                                  std::to_string(Offset),
                                  std::to_string(Length),
                                  std::to_string(BytesPerSecond)};
    std::string text;
    for (const std::string& field : fields) {
        // The first field is "1" and never empty, so a non-empty text marks every later field, and
        // an empty field still gets its separator.
        if (!text.empty()) text += kFieldSeparator;
        text += field;
    }
    return text;
}

// A range from 100 to 200 at location "abc" gives "100_200~abc.dat".
std::string chxEncryptionFile::RecordFileName(const std::string& location, int64_t startTime, int64_t endTime) {
    return plat::Format("%lld_%lld~%s.dat", static_cast<long long>(startTime), static_cast<long long>(endTime),
                        location.c_str());
}

bool chxEncryptionFile::ParseEncryptionFile(std::string path,
                                            std::vector<std::unique_ptr<chxEncryptedFileData>>& list) {
    std::string text;
    if (!ReadBoundedFile(path, kMaxRecordFileBytes, &text)) return false;
    // Header, records and a trailer with their count, each line ended: a
    // file cut anywhere is refused whole.
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', from)) {
        lines.push_back(text.substr(from, at - from));
        from = at + 1;
    }
    // A remainder after the last line end means the file was cut inside a line. The two lines
    // required at least are the header and the trailer, so a file with zero records is accepted.
    if (from != text.size() || lines.size() < 2 || lines.front() != kRecordFileHeader) return false;
    const std::string& trailer = lines.back();
    int64_t count = -1;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The count must equal the lines without header and trailer: 5 lines need "END 3".
    if (trailer.rfind(kRecordFileTrailer, 0) != 0 ||
        !ParseWholeInt64(trailer.substr(std::strlen(kRecordFileTrailer)), &count) ||
        count != static_cast<int64_t>(lines.size()) - 2)
        return false;
    // Records are collected here first, so one bad line leaves the caller's list as it was.
    std::vector<std::unique_ptr<chxEncryptedFileData>> records;
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
        auto record = std::make_unique<chxEncryptedFileData>(lines[i]);
        if (!record->IsValid()) return false;
        records.push_back(std::move(record));
    }
    for (auto& record : records) list.push_back(std::move(record));
    return true;
}

// Works in three stages: find and read the bytes of the range, encipher them and build the record,
// then write the enciphered file and the updated record file. Failures before the first write
// leave the disk unchanged.
bool chxEncryptionFile::EncryptInclusive(std::string path, int64_t startTime, int64_t endTime,
                                         int32_t bytesPerSecond, uint32_t keyValue) {
    ChannelFilePath file;
    if (bytesPerSecond < 1 || startTime > endTime || !ReadChannelFilePath(path, &file)) return false;
    const MediaFileNameFields& name = file.name;
    // The channel file is the recording's only copy: it is opened for reading
    // only (without blocking, so a FIFO in its place is refused, not waited on).
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    // The start time in the name may have a fraction; byte positions count from its whole second.
    const int64_t fileStart = static_cast<int64_t>(std::floor(name.startTime));
    const int64_t size = st.st_size;
    const int64_t first = std::max(startTime, fileStart);
    // With a file start of 1000, 2000 bytes per second and a range of 1010 to 1019, begin is 10 x
    // 2000 = 20000 and end is 20 x 2000 = 40000, because the last second is included. A file of
    // 30000 bytes moves the end to 30000.
    const int64_t begin = (first - fileStart) * bytesPerSecond;
    const int64_t end = std::min(size, (endTime - fileStart + 1) * static_cast<int64_t>(bytesPerSecond));
    // A range that ends before the file starts, or begins at or past its last byte, has nothing to
    // encipher and counts as success.
    if (endTime < fileStart || begin >= end) {
        ::close(fd);
        return true;  // the range does not meet this file
    }
    if (end - begin > kMaxRangeBytes) {
        ::close(fd);
        return false;
    }
    std::string data(static_cast<size_t>(end - begin), '\0');
    size_t done = 0;
    bool ok = true;
    while (ok && done < data.size()) {
        // pread may return less than asked, so the loop continues at begin + done until the range
        // is complete.
        const ssize_t n = ::pread(fd, data.data() + done, data.size() - done, static_cast<off_t>(begin + done));
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    ::close(fd);
    if (!ok) return false;
    // In pieces of whole blocks, so lengths beyond an int stay whole.
    constexpr size_t kPiece = size_t{1} << 20;
    // The piece size is a multiple of 8 and blocks are independent, so the result equals one pass
    // over the whole range. Only the last piece can have a tail that stays as it is.
    for (size_t at = 0; at < data.size(); at += kPiece)
        EncryptChunk(data.data() + at, static_cast<int>(std::min(kPiece, data.size() - at)), keyValue);

    const std::string folder = plat::path::Parent(path);
    // The name carries the first second actually covered: a range requested from 990 on a file
    // starting at 1000 is named with 1000, while the record keeps 990.
    const std::string encipheredName = BuildMediaFileName(name.prefix, static_cast<double>(first), name.utcOffset,
                                                      name.folderIndex, name.streamCode, 0, "ear", false);
    // A record filled in this way still reports IsValid() as false, since only the parsing
    // constructor sets the flag. That is why the check below parses its text form.
    auto record = std::make_unique<chxEncryptedFileData>();
    record->Location = name.prefix;
    record->Channel = name.folderIndex;
    record->StartTime = startTime;
    record->EndTime = endTime;
    record->SourceName = file.fileName;
    record->EncipheredName = encipheredName;
    record->Offset = begin;
    record->Length = end - begin;
    record->BytesPerSecond = bytesPerSecond;
    // A name the record's text form cannot carry would describe another file.
    if (!chxEncryptedFileData(record->Serialize()).IsValid() ||
        chxEncryptedFileData(record->Serialize()).SourceName != file.fileName)
        return false;

    // The record file of this range in channel 000's folder of the same day:
    // read first, and never written over when it cannot be read.
    const std::string recordFolder = file.root + "000/" + file.dayFolder;
    const std::string recordPath = plat::path::Join(recordFolder, RecordFileName(name.prefix, startTime, endTime));
    std::vector<std::unique_ptr<chxEncryptedFileData>> records;
    // A missing record file simply starts an empty list; the others are loaded so that ranges of
    // other channel files under the same name are kept.
    if (plat::fs::Exists(recordPath) && !ParseEncryptionFile(recordPath, records)) return false;
    // The enciphered file goes first, so a failure here leaves no new record pointing at a file
    // that was not written.
    if (!plat::fs::ReplaceFileAtomically(plat::path::Join(folder, encipheredName), data)) return false;
    // Drops the earlier record of the same channel and source file, so repeating a range does not
    // add a duplicate. This must come before the move below, because the comparison still reads
    // record.
    std::erase_if(records, [&](const std::unique_ptr<chxEncryptedFileData>& kept) {
        return kept->Channel == record->Channel && kept->SourceName == record->SourceName;
    });
    records.push_back(std::move(record));
    // Channel 000 may have no folder for this day yet, so it is created before the record file is
    // replaced.
    if (!plat::fs::CreateDirectories(recordFolder)) return false;
    return plat::fs::ReplaceFileAtomically(recordPath, RecordFileText(records));
}
