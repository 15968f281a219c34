#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class chxEncryptedFileData;

// The file cipher: TEA applied in place to 8-byte blocks, each block alone
// (no chaining), two little-endian 32-bit words per block, under a 128-bit key
// made of a 32-bit key value and three zero words.
//
// This is obfuscation, not protection: the effective key is 32 bits, the seed
// of a channel file is the start time visible in its name, and an enciphered
// channel file carries its key value in clear in its trailer. The format is
// kept because stored files use it; confidentiality and integrity of
// recordings come from record sealing.
class chxEncryptionFile {
public:
    // Enciphers the whole 8-byte blocks of data in place; the last length % 8
    // bytes are never changed.
    static void EncryptChunk(char* data, int length, unsigned int keyValue);
    // Deciphers likewise; returns length.
    static int DecryptChunk(char* data, int length, unsigned int keyValue);
    // The key value of a pass string and a seed: the text zero-padded to whole
    // blocks, folded into one block by exclusive-or, enciphered under the
    // seed; the first word of that block.
    static void GenerateKey(uint32_t& keyValue, std::string passString, uint32_t seed);

    // Whole channel files. The enciphered file ("eaf") is the source's bytes
    // enciphered, followed by the key value as 4 little-endian bytes; it is
    // written beside the source under the source's name with the segment 1
    // (fifth field code_1) and the extension "eaf". The output is truncated
    // first and removed again when anything fails; false on any failure,
    // short read or short write. The source stays in place.
    static bool EncryptInclusive(std::string path, uint32_t keyValue);
    // Deciphers an "eaf" file into the same name with segment 0 and the
    // extension "daf", without its trailer. False when the trailer does not
    // hold keyValue (a wrong pass phrase), or on any failure as above.
    static bool DecryptInclusive(std::string path, uint32_t keyValue);
    // Enciphers every "qfe" file of root/NNN/YYYYMMDD (channel NNN), each with
    // the key of passPhrase and the start time of its name. True when every
    // file was enciphered; a failed file does not stop the others. second is
    // not used.
    static bool EncryptQueuedAudioFilesInSession(std::string root, std::string second,
                                                 std::string passPhrase, int year, int month,
                                                 int day, int channel);
    // Deciphers one "eaf" file with the key of passPhrase and its start time,
    // then renames the "daf" file it wrote to "mp3" (never over an existing
    // file). True when both steps succeeded.
    static bool DecryptEncryptedAudioFile(std::string path, std::string passPhrase);

    // Time ranges of channel files. Enciphers the bytes of the channel file
    // at path that lie between startTime and endTime (epoch seconds, both
    // included) into a new file beside it, and records the range in a ".dat"
    // record in channel 000's day folder (chxEncryptedFileData). The channel
    // file itself is only read. The range is taken as bytes from the file's
    // start time (its name) at bytesPerSecond: from (start - file start) x
    // bytesPerSecond up to the end of the end second, bounded by the file.
    // The enciphered file is named like the channel file with the range's
    // first second as its time and the extension "ear"; it holds the range's
    // bytes, whole 8-byte blocks enciphered under keyValue and the last
    // length % 8 bytes as they are, and no key. Enciphering the same range again
    // replaces its files and its record. True when the file exists and the
    // range was written (or the range does not meet the file); false when
    // the file does not exist or is no channel file, for a bytesPerSecond
    // below 1, a start after the end, a ".dat" record that cannot be read
    // (never written over) or any write failure.
    static bool EncryptInclusive(std::string path, int64_t startTime, int64_t endTime, int32_t bytesPerSecond,
                                 uint32_t keyValue);
    // Appends one record per enciphered range that the ".dat" file at path
    // describes. False, and nothing appended, when the file cannot be read,
    // is larger than kMaxRecordFileBytes or is not a whole record file.
    static bool ParseEncryptionFile(std::string path, std::vector<std::unique_ptr<chxEncryptedFileData>>& list);
    // The ".dat" record file's name for a location's range.
    static std::string RecordFileName(const std::string& location, int64_t startTime, int64_t endTime);
    static constexpr int64_t kMaxRecordFileBytes = 1 << 20;
};

// One enciphered range of one channel file, as a ".dat" record describes
// it. The text form (docs/enciphered-range-records.md): ten fields joined by the
// byte 0x81, texts in Windows-1252.
class chxEncryptedFileData {
public:
    chxEncryptedFileData() = default;
    // Reads the text form; IsValid() tells whether it was a whole record.
    explicit chxEncryptedFileData(const std::string& text);
    virtual ~chxEncryptedFileData();
    std::string Serialize() const;
    // Every field present and in range: a version of 1, a channel 0-9999,
    // start <= end, a byte range inside 0..2^31, names that are single file
    // names (no separator, no ".." , no control character).
    bool IsValid() const { return valid_; }

    std::string Location;
    int32_t Channel = 0;
    int64_t StartTime = 0;  // the range as requested, epoch seconds
    int64_t EndTime = 0;
    std::string SourceName;  // the channel file's name in channel Channel's day folder
    std::string EncipheredName;  // the enciphered file's name beside it
    int64_t Offset = 0;      // where the range begins in the channel file
    int64_t Length = 0;      // its bytes (the enciphered file's size)
    int32_t BytesPerSecond = 0;

private:
    bool valid_ = false;
};

// The same cipher under the names the exporter and the utilities use.
// TeaEncipherBuffer is EncryptChunk; TeaDecipherBuffer is DecryptChunk and
// returns length; DeriveTeaKey is GenerateKey.
void TeaEncipherBuffer(char* data, int length, uint32_t key);
int TeaDecipherBuffer(char* data, int length, uint32_t key);
void DeriveTeaKey(uint32_t* key, std::string passText, uint32_t seed);
