#pragma once
#include <cstdint>
#include <string>

// The plain header at the end of a sealed media file, and its one parser in
// the suite: the sealed placeholders of the media library read a file's time
// range and original name through it, record sealing everything it needs to
// decrypt. Nothing is decrypted here.
//
// Layout: the N encrypted bytes, one NUL, then the header, an XML element
// without a NUL inside whose last byte is '>':
//   <KelVorakEncryptedMediaFile FormatVersion="1.0">
//     <OriginalFilePath>folder</OriginalFilePath>
//     <OriginalFileName>name</OriginalFileName>
//     <OriginalFileLength>N</OriginalFileLength>
//     <StartTime epochTime="%0.3f" /> <EndTime epochTime="%0.3f" />
//     <OriginalFileHash HashType="SHA256">64 hex</OriginalFileHash>
//     <EncryptedDataHash HashType="SHA256">64 hex</EncryptedDataHash>
//     <Cipher Iv="32 hex" keyLengthBytes="n" Mode="CFB">AES</Cipher>
//   </KelVorakEncryptedMediaFile>
// (printed without whitespace between the elements). Only the last 10240
// bytes of a file are searched; the header is the text after the last NUL in
// them, so it is at most 10239 bytes long.
class SealedMediaHeader {
public:
    static constexpr size_t kSearchBytes = 10240;
    static constexpr size_t kMaxHeaderBytes = kSearchBytes - 1;

    // False (every field cleared, times -1.0, reason in getErrorText) when the
    // file cannot be read or its header is missing or damaged: no NUL, not
    // ending in '>', not XML, another root, an element, text or attribute
    // missing, a length or key length that is not a whole decimal number, a
    // time that is not a finite number, an end before the start, or an
    // original file name that is empty, ".", "..", or holds a separator or a
    // control character (it names the restored file inside a folder). A
    // file in a day folder (YYYYMMDD) whose header's times do not both fit
    // that day (TimeFitsDayFolder) is damaged too.
    bool read(const std::string& path);
    // The same rule over the trailing bytes of a file already in memory.
    bool parseTrailer(const std::string& trailer);

    double getStartTime() const { return startTime_; }
    double getEndTime() const { return endTime_; }
    std::string getOriginalFileName() const { return originalFileName_; }
    std::string getOriginalFilePath() const { return originalFilePath_; }
    uint64_t getOriginalFileLength() const { return originalFileLength_; }
    std::string getOriginalFileHash() const { return originalFileHash_; }
    std::string getOriginalHashType() const { return originalHashType_; }
    std::string getEncryptedDataHash() const { return encryptedDataHash_; }
    std::string getEncryptedHashType() const { return encryptedHashType_; }
    std::string getCipher() const { return cipher_; }
    std::string getCipherMode() const { return cipherMode_; }
    std::string getIv() const { return iv_; }
    int32_t getKeyLengthBytes() const { return keyLengthBytes_; }
    // The separator and the header: the bytes after the ciphertext.
    uint64_t getTrailerLength() const { return trailerLength_; }
    std::string getErrorText() const { return errorText_; }

    // Whether a name is one a header may carry (see read).
    static bool IsSafeFileName(const std::string& name);

private:
    bool fail(const std::string& reason);

    double startTime_ = -1.0;
    double endTime_ = -1.0;
    std::string originalFileName_;
    std::string originalFilePath_;
    uint64_t originalFileLength_ = 0;
    std::string originalFileHash_;
    std::string originalHashType_;
    std::string encryptedDataHash_;
    std::string encryptedHashType_;
    std::string cipher_;
    std::string cipherMode_;
    std::string iv_;
    int32_t keyLengthBytes_ = 0;
    uint64_t trailerLength_ = 0;
    std::string errorText_;
};
