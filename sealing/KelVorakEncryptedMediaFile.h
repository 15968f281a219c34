#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>

// A sealed media file: one recording file (channel MP3 or HXV video)
// encrypted with the master key (AES in CFB mode with full-block feedback,
// no padding, a fresh random IV), then one NUL, then the plain header that
// SealedMediaHeader (the media library) describes and parses.
//
// Writing: default constructor, the setters, encrypt. Reading: the reading
// constructor (the sealed file's path), the getters, decrypt. Failures are a
// false result with a reason in errorText(); no file is left behind by a
// failed encrypt or decrypt, and nothing is logged.
class KelVorakEncryptedMediaFile {
public:
    static constexpr size_t kIvBytes = 16;
    using IvSource = std::function<void(uint8_t* iv, size_t size)>;

    KelVorakEncryptedMediaFile() = default;
    // Reads and parses the trailing header of the sealed file at sealedPath;
    // *ok tells whether both succeeded. The file's folder and name become the
    // output location.
    KelVorakEncryptedMediaFile(const std::string& sealedPath, bool* ok);

    double startTimeIs() const { return startTime_; }
    double endTimeIs() const { return endTime_; }
    // 0.0 until both times are set.
    double durationIs() const;
    std::string originalFileNameIs() const { return originalFileName_; }
    std::string originalFolderIs() const { return originalFolder_; }
    std::string outputFolderIs() const { return outputFolder_; }
    std::string outputFileNameIs() const { return outputFileName_; }
    std::string inputFolderIs() const { return inputFolder_; }
    std::string inputFileNameIs() const { return inputFileName_; }
    uint64_t originalLengthIs() const { return originalLength_; }
    std::string originalHashIs() const { return originalHash_; }
    std::string encryptedDataHashIs() const { return encryptedDataHash_; }
    std::string ivIs() const { return iv_; }
    int32_t keyLengthIs() const { return keyLength_; }
    std::string errorText() const { return errorText_; }

    void setOutputLocation(const std::string& folder, const std::string& fileName);
    void setOriginalLocation(const std::string& folder, const std::string& fileName);
    void setInputLocation(const std::string& folder, const std::string& fileName);
    // Seals length bytes of the input from offset on (a piece of a file that
    // is never written as a file of its own) instead of the whole input.
    void setInputRange(uint64_t offset, uint64_t length);
    uint64_t inputOffsetIs() const { return inputOffset_; }
    // The range's length; 0 when the whole input is sealed.
    uint64_t inputLengthIs() const { return inputRangeSet_ ? inputLength_ : 0; }
    // The file written (sealed or restored) is fsynced and renamed into
    // place, but its folder is not flushed: the caller flushes it once after
    // a batch of files, before anything relies on the names.
    void setFolderFlushedByCaller(bool byCaller) { folderFlushedByCaller_ = byCaller; }
    void setStartTime(double time) { startTime_ = time; }
    void setEndTime(double time) { endTime_ = time; }
    // Where encrypt takes its IVs from (a fresh random pool per call when
    // unset); tests fix it to compare a sealed file byte for byte.
    void setIvSource(IvSource source) { ivSource_ = std::move(source); }

    // Seals the input file (or its range) to the output location (non-empty
    // arguments take the place of the object's output folder or name for
    // this call), in one pass, and makes it durable (the file and its folder
    // fsynced, unless the caller flushes the folder) before returning true. An existing sealed file of that name is replaced whole
    // only on success. Refused before any file is touched: an empty name or
    // folder, a time still -1.0, a key of other than 16, 24 or 32 bytes, a
    // header that would pass 10239 bytes.
    bool encrypt(const uint8_t* key, uint32_t keyLength, const std::string& outputFolder = "",
                 const std::string& outputName = "");
    // Restores the sealed file to the original location (non-empty arguments
    // take the place of the folder or name). True only when the plain bytes'
    // hash, the ciphertext's hash and the length all match the header; the
    // restored file is durable by then. It never replaces an existing file,
    // and nothing is left under its name when it fails.
    bool decrypt(const uint8_t* key, uint32_t keyLength, const std::string& outputFolder = "",
                 const std::string& outputName = "");

    // The header encrypt writes for the fields as they stand.
    std::string headerText() const;

private:
    bool fail(std::string reason);

    std::string outputFolder_;
    std::string outputFileName_;
    std::string originalFolder_;
    std::string originalFileName_;
    std::string inputFolder_;
    std::string inputFileName_;
    uint64_t inputOffset_ = 0;
    uint64_t inputLength_ = 0;
    bool inputRangeSet_ = false;
    bool folderFlushedByCaller_ = false;
    uint64_t originalLength_ = 0;
    double startTime_ = -1.0;
    double endTime_ = -1.0;
    std::string originalHash_;
    std::string encryptedDataHash_;
    std::string originalHashType_;
    std::string encryptedDataHashType_;
    std::string cipher_;
    std::string cipherMode_;
    std::string iv_;
    int32_t keyLength_ = 0;
    uint64_t trailerLength_ = 0;
    IvSource ivSource_;
    std::string errorText_;
};
