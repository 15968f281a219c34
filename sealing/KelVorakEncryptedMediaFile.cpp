/*
 * Seals a media file into ciphertext followed by a readable header, and restores it from that
 * form. encrypt checks the fields and the input, draws an IV, streams the bytes through AES-CFB
 * into a staged file, then appends the header, whose hashes are known only after the pass. The
 * reading constructor fills the same fields from a sealed file's header, and decrypt depends on
 * them: it finds the ciphertext by trailerLength_ and compares the hashes of its own pass with the
 * stored ones. Both commit the staged file as their last step that can fail, and report failures
 * through fail.
 */
#include "sealing/KelVorakEncryptedMediaFile.h"

#include <cryptopp/aes.h>
#include <cryptopp/modes.h>
#include <cryptopp/osrng.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <tinyxml.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "CommonLibrary/audioVideo/SealedMediaHeader.h"
#include "platform/fmt/c_format.h"
#include "platform/fs/path.h"
#include "platform/fs/staged_file.h"
#include "sealing/CipherStream.h"
#include "sealing/SealingFileSteps.h"
#include "sealing/SealingHex.h"

namespace {

constexpr const char* kHashType = "SHA256";
constexpr const char* kCipher = "AES";
constexpr const char* kMode = "CFB";

bool IsAesKeyLength(uint32_t length) { return length == 16 || length == 24 || length == 32; }

// A descriptor closed when it goes out of scope.
struct InputFile {
    // -1 means nothing was opened, so the destructor has nothing to close after a failed open.
    int fd = -1;
    ~InputFile() {
        if (fd >= 0) close(fd);
    }
};

// LinkEndChild hands the new node to the parent, which frees it; the returned pointer is for
// adding attributes while the parent lives. Empty text adds no text node, so the element stays
// empty.
TiXmlElement* AddChild(TiXmlElement* parent, const char* name, const std::string& text) {
    auto* child = new TiXmlElement(name);
    if (!text.empty()) child->LinkEndChild(new TiXmlText(text));
    parent->LinkEndChild(child);
    return child;
}

}  // namespace

KelVorakEncryptedMediaFile::KelVorakEncryptedMediaFile(const std::string& sealedPath, bool* ok) {
    // Set before the header is read, so the location is known even when the read fails.
    // trailerLength_ then stays 0, and decrypt refuses the object.
    outputFolder_ = plat::path::Parent(sealedPath);
    outputFileName_ = plat::path::FileName(sealedPath);
    SealedMediaHeader header;
    const bool read = header.read(sealedPath);
    if (ok) *ok = read;
    if (!read) {
        errorText_ = header.getErrorText();
        return;
    }
    originalFolder_ = inputFolder_ = header.getOriginalFilePath();
    originalFileName_ = inputFileName_ = header.getOriginalFileName();
    originalLength_ = header.getOriginalFileLength();
    startTime_ = header.getStartTime();
    endTime_ = header.getEndTime();
    originalHash_ = header.getOriginalFileHash();
    encryptedDataHash_ = header.getEncryptedDataHash();
    originalHashType_ = header.getOriginalHashType();
    encryptedDataHashType_ = header.getEncryptedHashType();
    cipher_ = header.getCipher();
    cipherMode_ = header.getCipherMode();
    iv_ = header.getIv();
    keyLength_ = header.getKeyLengthBytes();
    // The bytes after the ciphertext, the separating NUL included. A value other than 0 also tells
    // decrypt that there is a header to go by.
    trailerLength_ = header.getTrailerLength();
}

double KelVorakEncryptedMediaFile::durationIs() const {
    // -1.0 marks a time that was not set, so one missing time gives 0.0 and not a difference
    // against the marker.
    return startTime_ == -1.0 || endTime_ == -1.0 ? 0.0 : endTime_ - startTime_;
}

void KelVorakEncryptedMediaFile::setOutputLocation(const std::string& folder, const std::string& fileName) {
    outputFolder_ = folder;
    outputFileName_ = fileName;
}

void KelVorakEncryptedMediaFile::setOriginalLocation(const std::string& folder, const std::string& fileName) {
    originalFolder_ = folder;
    originalFileName_ = fileName;
}

void KelVorakEncryptedMediaFile::setInputLocation(const std::string& folder, const std::string& fileName) {
    inputFolder_ = folder;
    inputFileName_ = fileName;
}

void KelVorakEncryptedMediaFile::setInputRange(uint64_t offset, uint64_t length) {
    inputOffset_ = offset;
    inputLength_ = length;
    // A flag of its own tells a range of length 0 from no range at all. Nothing clears it, so the
    // range holds for later encrypt calls on this object too.
    inputRangeSet_ = true;
}

bool KelVorakEncryptedMediaFile::fail(std::string reason) {
    // Returns false so that a caller can store the reason and leave in one statement.
    errorText_ = std::move(reason);
    return false;
}

std::string KelVorakEncryptedMediaFile::headerText() const {
    TiXmlElement root("KelVorakEncryptedMediaFile");
    root.SetAttribute("FormatVersion", "1.0");
    AddChild(&root, "OriginalFilePath", originalFolder_);
    AddChild(&root, "OriginalFileName", originalFileName_);
    AddChild(&root, "OriginalFileLength", plat::Format("%llu", static_cast<unsigned long long>(originalLength_)));
    // Times are written with three decimals: 12.5 becomes "12.500".
    AddChild(&root, "StartTime", "")->SetAttribute("epochTime", plat::Format("%0.3f", startTime_));
    AddChild(&root, "EndTime", "")->SetAttribute("epochTime", plat::Format("%0.3f", endTime_));
    // The hash type, cipher and mode come from the constants and not from the fields, because
    // encrypt can produce only these.
    AddChild(&root, "OriginalFileHash", originalHash_)->SetAttribute("HashType", kHashType);
    AddChild(&root, "EncryptedDataHash", encryptedDataHash_)->SetAttribute("HashType", kHashType);
    TiXmlElement* cipher = AddChild(&root, "Cipher", kCipher);
    cipher->SetAttribute("Iv", iv_);
    cipher->SetAttribute("keyLengthBytes", plat::Format("%d", keyLength_));
    cipher->SetAttribute("Mode", kMode);
    TiXmlPrinter printer;
    // Stream printing leaves out indentation and line breaks, which keeps the header compact; its
    // size counts against kMaxHeaderBytes.
    printer.SetStreamPrinting();
    root.Accept(&printer);
    return printer.Str();
}

bool KelVorakEncryptedMediaFile::encrypt(const uint8_t* key, uint32_t keyLength, const std::string& outputFolder,
                                         const std::string& outputName) {
    errorText_.clear();
    if (!key) return fail("No key was given.");
    // The arguments apply to this call only; the object's own output location is not changed.
    const std::string folder = outputFolder.empty() ? outputFolder_ : outputFolder;
    const std::string name = outputName.empty() ? outputFileName_ : outputName;
    if (name.empty() || folder.empty()) return fail("The sealed file has no folder or name.");
    if (originalFolder_.empty() || originalFileName_.empty() || inputFolder_.empty() || inputFileName_.empty())
        return fail("The file to seal has no original or input location.");
    // This name goes into the header, and decrypt takes it from there as the name to restore to,
    // where it has to pass the same check.
    if (!SealedMediaHeader::IsSafeFileName(originalFileName_))
        return fail("The original file name is not a plain file name.");
    if (startTime_ == -1.0 || endTime_ == -1.0) return fail("The file to seal has no start or end time.");
    if (!IsAesKeyLength(keyLength)) return fail("The key is not 16, 24 or 32 bytes long.");

    const std::string inputPath = plat::path::Join(inputFolder_, inputFileName_);
    InputFile input;
    // O_NONBLOCK keeps open from waiting for a writer if the path is a FIFO; the S_ISREG check
    // below then refuses it.
    input.fd = open(inputPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat info {};
    if (input.fd < 0 || fstat(input.fd, &info) != 0)
        return fail(plat::Format("\"%s\" cannot be opened: %s", inputPath.c_str(), std::strerror(errno)));
    if (!S_ISREG(info.st_mode)) return fail(plat::Format("\"%s\" is not a file.", inputPath.c_str()));
    const auto inputSize = static_cast<uint64_t>(info.st_size);
    // Compared by subtraction because offset + length could overflow. With 100 bytes, offset 40
    // and length 70, 70 > 60 is refused. The first test keeps the subtraction from wrapping.
    if (inputRangeSet_ && (inputOffset_ > inputSize || inputLength_ > inputSize - inputOffset_))
        return fail(plat::Format("\"%s\" holds %llu bytes, not the %llu from byte %llu on that are to be sealed.",
                                 inputPath.c_str(), static_cast<unsigned long long>(inputSize),
                                 static_cast<unsigned long long>(inputLength_),
                                 static_cast<unsigned long long>(inputOffset_)));

    uint8_t iv[kIvBytes] = {};
    try {
        if (ivSource_) {
            ivSource_(iv, sizeof iv);
        } else {
            CryptoPP::AutoSeededRandomPool pool;
            pool.GenerateBlock(iv, sizeof iv);
        }
    } catch (const std::exception& e) {
        return fail(plat::Format("No IV can be drawn: %s", e.what()));
    }
    // From here on the fields describe the new sealed file, since headerText reads them.
    iv_ = sealing::EncodeHex(iv, sizeof iv);
    keyLength_ = static_cast<int32_t>(keyLength);
    originalLength_ = inputRangeSet_ ? inputLength_ : inputSize;
    cipher_ = kCipher;
    cipherMode_ = kMode;
    originalHashType_ = encryptedDataHashType_ = kHashType;
    // The hashes are hex digits of a fixed length, so the header's length is
    // known before anything is written.
    originalHash_ = encryptedDataHash_ = std::string(64, '0');
    // Measured before the output is staged, so a header made too long by its folder or name is
    // refused without writing anything.
    if (headerText().size() > SealedMediaHeader::kMaxHeaderBytes)
        return fail("The sealed header would be longer than 10239 bytes.");

    // One cipher object serves the whole pass: it carries the feedback from one chunk to the next,
    // so the result is the same as for a single call over all the bytes.
    CryptoPP::CFB_Mode<CryptoPP::AES>::Encryption cfb;
    try {
        cfb.SetKeyWithIV(key, keyLength, iv, sizeof iv);
    } catch (const CryptoPP::Exception& e) {
        return fail(plat::Format("The cipher cannot be set up: %s", e.what()));
    }
    const std::string outputPath = plat::path::Join(folder, name);
    sealing::FileStep("seal file", outputPath);
    // The bytes go to a staged file, and Commit puts it under the sealed name; a return before
    // that leaves an existing sealed file as it was.
    plat::fs::StagedFile output(outputPath);
    if (!output.Open())
        return fail(plat::Format("\"%s\" cannot be written: %s", outputPath.c_str(), std::strerror(errno)));
    sealing::CipherStreamResult pass;
    std::string reason;
    // ProcessData takes the output first, the transform the input first.
    const auto transform = [&cfb](const uint8_t* in, uint8_t* out, size_t size) { cfb.ProcessData(out, in, size); };
    if (!sealing::RunCipherStream(input.fd, inputRangeSet_ ? inputOffset_ : 0, originalLength_, transform, output.fd(),
                                  &pass, &reason))
        return fail(plat::Format("Sealing \"%s\" failed: %s", inputPath.c_str(), reason.c_str()));
    // The real digests take the place of the zeros before the header is built again. Both are 64
    // digits, so the size checked above still holds.
    originalHash_ = pass.inputSha256;
    encryptedDataHash_ = pass.outputSha256;
    const std::string header = headerText();
    // The separator goes in front of the header and is counted in trailerLength_ below.
    if (!output.Write("", 1) || !output.Write(header.data(), header.size()))
        return fail(plat::Format("The header of \"%s\" cannot be written: %s", outputPath.c_str(), std::strerror(errno)));
    sealing::FileStep("commit sealed file", outputPath);
    // The second argument asks for the folder to be flushed, unless the caller has taken that on
    // for a batch.
    if (!output.Commit(true, !folderFlushedByCaller_))
        return fail(plat::Format("\"%s\" cannot be made durable: %s", outputPath.c_str(), std::strerror(errno)));
    // A header of 400 bytes gives 401.
    trailerLength_ = header.size() + 1;
    return true;
}

bool KelVorakEncryptedMediaFile::decrypt(const uint8_t* key, uint32_t keyLength, const std::string& outputFolder,
                                         const std::string& outputName) {
    errorText_.clear();
    if (!key) return fail("No key was given.");
    if (outputFolder_.empty() || outputFileName_.empty() || trailerLength_ == 0)
        return fail("No sealed file has been read.");
    if (originalLength_ == 0) return fail("The sealed file holds no bytes.");
    // The header's own words are compared with what encrypt writes, so a file that names another
    // algorithm is refused before a cipher is set up.
    if (originalHashType_ != kHashType || encryptedDataHashType_ != kHashType || cipher_ != kCipher ||
        cipherMode_ != kMode)
        return fail("The sealed file is not SHA256-hashed AES in CFB mode.");
    // The digests are compared as text after the pass, and the pass gives upper-case digits; a
    // lower-case hash would look like changed data.
    if (!sealing::IsUpperCaseSha256Text(originalHash_) || !sealing::IsUpperCaseSha256Text(encryptedDataHash_))
        return fail("The sealed file's hashes are not 64 upper-case hex digits.");
    std::string iv;
    if (!sealing::DecodeHex(iv_, &iv) || iv.size() != kIvBytes) return fail("The sealed file's IV is not 16 bytes.");
    // The sign is tested first, because -1 cast to uint32_t would become 4294967295.
    if (keyLength_ < 0 || keyLength != static_cast<uint32_t>(keyLength_))
        return fail("The key's length differs from the one the file was sealed with.");
    // Matching the header is not enough, since the header itself could name a length that AES does
    // not have, such as 20.
    if (!IsAesKeyLength(keyLength)) return fail("The key is not 16, 24 or 32 bytes long.");

    const std::string folder = outputFolder.empty() ? originalFolder_ : outputFolder;
    const std::string name = outputName.empty() ? originalFileName_ : outputName;
    // The name is checked whether it came from the header or from the caller, so it cannot lead
    // out of the folder.
    if (folder.empty() || !SealedMediaHeader::IsSafeFileName(name))
        return fail("The file to restore has no folder or no plain file name.");
    const std::string restoredPath = plat::path::Join(folder, name);
    struct stat existing {};
    // lstat does not follow links, so a symbolic link counts as existing even when its target is
    // gone. Testing here spares a whole pass that could not be committed.
    if (lstat(restoredPath.c_str(), &existing) == 0)
        return fail(plat::Format("\"%s\" exists already; it is not written over.", restoredPath.c_str()));

    const std::string sealedPath = plat::path::Join(outputFolder_, outputFileName_);
    InputFile sealed;
    sealed.fd = open(sealedPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat info {};
    if (sealed.fd < 0 || fstat(sealed.fd, &info) != 0)
        return fail(plat::Format("\"%s\" cannot be opened: %s", sealedPath.c_str(), std::strerror(errno)));
    if (!S_ISREG(info.st_mode)) return fail(plat::Format("\"%s\" is not a file.", sealedPath.c_str()));
    const auto size = static_cast<uint64_t>(info.st_size);
    // A file of 1000401 bytes with a trailer of 401 must have an original length of 1000000. The
    // first test keeps the subtraction from wrapping.
    if (size < trailerLength_ || size - trailerLength_ != originalLength_)
        return fail(plat::Format("\"%s\" does not hold the %llu bytes its header names.", sealedPath.c_str(),
                                 static_cast<unsigned long long>(originalLength_)));

    // CFB decrypts with the forward cipher.
    CryptoPP::CFB_Mode<CryptoPP::AES>::Decryption cfb;
    try {
        cfb.SetKeyWithIV(key, keyLength, reinterpret_cast<const CryptoPP::byte*>(iv.data()), iv.size());
    } catch (const CryptoPP::Exception& e) {
        return fail(plat::Format("The cipher cannot be set up: %s", e.what()));
    }
    sealing::FileStep("restore file", restoredPath);
    plat::fs::StagedFile restored(restoredPath);
    if (!restored.Open())
        return fail(plat::Format("\"%s\" cannot be written: %s", restoredPath.c_str(), std::strerror(errno)));
    sealing::CipherStreamResult pass;
    std::string reason;
    const auto transform = [&cfb](const uint8_t* in, uint8_t* out, size_t n) { cfb.ProcessData(out, in, n); };
    // The pass covers exactly the ciphertext: it starts at byte 0 and stops before the separator,
    // so the trailer is neither hashed nor decrypted.
    if (!sealing::RunCipherStream(sealed.fd, 0, originalLength_, transform, restored.fd(), &pass, &reason))
        return fail(plat::Format("Unsealing \"%s\" failed: %s", sealedPath.c_str(), reason.c_str()));
    // The order of these checks gives the message its meaning. CFB has no padding to fail on, so a
    // wrong key yields garbage without an error. Once the ciphertext's hash matches, a wrong plain
    // hash points to the key and not to the stored bytes.
    if (pass.inputSha256 != encryptedDataHash_) return fail("The sealed data does not match its hash: it was changed.");
    if (pass.outputSha256 != originalHash_) return fail("The unsealed data does not match the original: wrong key?");
    if (pass.bytesWritten != originalLength_) return fail("The unsealed file's length differs from the original's.");
    sealing::FileStep("commit restored file", restoredPath);
    // Reached only after both hashes and the length match, so unverified bytes do not get the
    // restored name. Here the first argument is false, unlike in encrypt: an existing file is not
    // to be replaced.
    if (!restored.Commit(false, !folderFlushedByCaller_))
        return fail(plat::Format("\"%s\" cannot be put in place: %s", restoredPath.c_str(), std::strerror(errno)));
    return true;
}
