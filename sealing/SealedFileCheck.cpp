/*
 * Re-reads a finished sealed file and holds it against the record that wrote it, cheap checks
 * first: size, parsed header, hash, then a trial decrypt. One descriptor serves the size and the
 * data reads, while the header is parsed by a separate object opened on the same path. A single
 * pass over the ciphertext feeds both hashes and keeps the first bytes for the decrypt. The first
 * failed check ends the work through Fail, which fills the reason.
 */
#include "sealing/SealedFileCheck.h"

#include <cryptopp/aes.h>
#include <cryptopp/modes.h>
#include <cryptopp/sha.h>
#include <sys/stat.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/fmt/c_format.h"
#include "platform/fs/path.h"
#include "sealing/KelVorakEncryptedMediaFile.h"
#include "sealing/SealingFileReads.h"
#include "sealing/SealingHex.h"

namespace sealing {

namespace {

bool Fail(std::string* reason, std::string text) {
    *reason = std::move(text);
    return false;
}

// Final also restarts the hash, so a running hash gives its text once; copy it first if it must go
// on.
std::string Hex(CryptoPP::SHA256& hash) {
    uint8_t digest[32];
    hash.Final(digest);
    return EncodeHex(digest, sizeof digest);
}

// Times are written to the millisecond.
bool SameTime(double a, double b) { return std::fabs(a - b) < 0.0006; }

}  // namespace

// Use size and sha256 only after true: they are filled before the trial decrypt, which can still
// fail.
bool VerifySealedFile(const KelVorakEncryptedMediaFile& record, const uint8_t* key, uint32_t keyLength,
                      uint64_t* size, std::string* sha256, std::string* reason) {
    const std::string path = plat::path::Join(record.outputFolderIs(), record.outputFileNameIs());
    const uint64_t length = record.originalLengthIs();
    // The trailer is one byte plus the header text: 1000 bytes of ciphertext and a 300-byte header
    // text make 1301.
    const uint64_t expected = length + 1 + record.headerText().size();
    const ReadableFile sealed(path);
    struct stat info {};
    if (!sealed.isOpen() || fstat(sealed.fd(), &info) != 0)
        return Fail(reason, plat::Format("the sealed file \"%s\" cannot be read", path.c_str()));
    if (static_cast<uint64_t>(info.st_size) != expected)
        return Fail(reason, plat::Format("the sealed file \"%s\" holds %llu bytes, not %llu", path.c_str(),
                                         static_cast<unsigned long long>(info.st_size),
                                         static_cast<unsigned long long>(expected)));

    bool ok = false;
    const KelVorakEncryptedMediaFile header(path, &ok);
    if (!ok) return Fail(reason, "the sealed file's header does not read back: " + header.errorText());
    // Numbers and texts must match exactly, times within SameTime's 0.0006: 12.3456 read back as
    // 12.346 is 0.0004 off and passes.
    if (header.originalLengthIs() != length || header.originalHashIs() != record.originalHashIs() ||
        header.encryptedDataHashIs() != record.encryptedDataHashIs() || header.ivIs() != record.ivIs() ||
        header.keyLengthIs() != record.keyLengthIs() || header.originalFileNameIs() != record.originalFileNameIs() ||
        header.originalFolderIs() != record.originalFolderIs() ||
        !SameTime(header.startTimeIs(), record.startTimeIs()) || !SameTime(header.endTimeIs(), record.endTimeIs()))
        return Fail(reason, "the sealed file's header differs from what was sealed");

    // One pass: the ciphertext's hash, and the whole file's from it (the
    // same running hash, carried on over the trailer).
    CryptoPP::SHA256 cipherHash;
    // At most 4 MiB, and at least one byte for an empty recording, whose loop does not run; 10 MiB
    // are read as 4, 4 and 2.
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min<uint64_t>(4 << 20, std::max<uint64_t>(length, 1))));
    std::vector<uint8_t> firstBlock;
    for (uint64_t offset = 0; offset < length;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(buffer.size(), length - offset));
        if (!sealed.readAt(buffer.data(), n, offset))
            return Fail(reason, plat::Format("the sealed file \"%s\" cannot be read", path.c_str()));
        cipherHash.Update(buffer.data(), n);
        if (offset == 0) firstBlock.assign(buffer.begin(), buffer.begin() + std::min<size_t>(n, 4096));
        offset += n;
    }
    std::vector<uint8_t> trailer(static_cast<size_t>(expected - length));
    if (!sealed.readAt(trailer.data(), trailer.size(), length))
        return Fail(reason, plat::Format("the sealed file \"%s\" cannot be read", path.c_str()));
    // Branched off before Hex finishes cipherHash; the copy already covers the ciphertext and
    // needs just the trailer.
    CryptoPP::SHA256 fileHash(cipherHash);
    fileHash.Update(trailer.data(), trailer.size());
    if (Hex(cipherHash) != record.encryptedDataHashIs())
        return Fail(reason, "the sealed file's data differs from what was written");
    *sha256 = Hex(fileHash);
    *size = expected;

    // A trial decrypt of the first bytes against the plain input.
    std::string iv;
    if (!DecodeHex(record.ivIs(), &iv) || iv.size() != KelVorakEncryptedMediaFile::kIvBytes)
        return Fail(reason, "the sealed file's IV is not 16 bytes");
    std::vector<uint8_t> plain(firstBlock.size()), decrypted(firstBlock.size());
    const std::string inputPath = plat::path::Join(record.inputFolderIs(), record.inputFileNameIs());
    const ReadableFile input(inputPath);
    // Read from inputOffsetIs() on, since the sealed data may start in the middle of the input
    // file.
    if (!input.isOpen() || !input.readAt(plain.data(), plain.size(), record.inputOffsetIs()))
        return Fail(reason, plat::Format("the plain file \"%s\" cannot be read", inputPath.c_str()));
    // Crypto++ throws on a key length AES does not take (anything but 16, 24 or 32 bytes); the
    // caller gets a reason instead.
    try {
        CryptoPP::CFB_Mode<CryptoPP::AES>::Decryption cfb;
        cfb.SetKeyWithIV(key, keyLength, reinterpret_cast<const CryptoPP::byte*>(iv.data()), iv.size());
        cfb.ProcessData(decrypted.data(), firstBlock.data(), firstBlock.size());
    } catch (const CryptoPP::Exception& e) {
        return Fail(reason, plat::Format("the trial decrypt cannot run: %s", e.what()));
    }
    if (decrypted != plain) return Fail(reason, "the sealed file does not decrypt to the plain file with the key");
    return true;
}

}  // namespace sealing
