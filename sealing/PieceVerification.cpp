/*
 * Compares the files a split wrote with the original they came from, and hashes whole files. MP3
 * parts are compared as raw bytes, either through one digest over all parts or by a direct match
 * with a range of the original; video parts are compared frame by frame, by time and picture
 * digest. A video's frames can be read once into a VideoFrames and then serve several checks. The
 * checks on pieces stop at the first mismatch and describe it in reason, which they leave
 * untouched on success.
 */
#include "sealing/PieceVerification.h"

#include <cryptopp/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "CommonLibrary/audioVideo/CompressedVideoFile.h"
#include "CommonLibrary/audioVideo/hxv/HxvFrameReader.h"
#include "platform/fmt/c_format.h"
#include "platform/fs/fs.h"
#include "sealing/SealingFileReads.h"
#include "sealing/SealingHex.h"

namespace sealing {

namespace {

bool Fail(std::string* reason, std::string text) {
    *reason = std::move(text);
    return false;
}

// SHA-256 of the whole file, read in chunks.
bool HashFile(const std::string& path, CryptoPP::SHA256* hash, uint64_t* size) {
    const ReadableFile file(path);
    struct stat info {};
    if (!file.isOpen() || fstat(file.fd(), &info) != 0) return false;
    // The extra byte keeps the buffer from being empty for an empty file: 100 bytes get a buffer
    // of 101, while a file of 1 MiB or more is read in chunks of at most 1 MiB.
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min<uint64_t>(1 << 20, static_cast<uint64_t>(info.st_size) + 1)));
    bool ok = true;
    for (;;) {
        const ssize_t n = read(file.fd(), buffer.data(), buffer.size());
        // A read interrupted by a signal is no failure and is simply tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        // Hash and size are added to, not set, so calling this for one file after another gives
        // the digest of their concatenation.
        hash->Update(buffer.data(), static_cast<size_t>(n));
        *size += static_cast<uint64_t>(n);
    }
    return ok;
}

using Digest = std::array<uint8_t, CryptoPP::SHA256::DIGESTSIZE>;

Digest DigestOf(const uint8_t* data, uint32_t length) {
    Digest digest{};
    CryptoPP::SHA256().CalculateDigest(digest.data(), data, length);
    return digest;
}

// A video file as the player opens it (its headers read, standing at its
// first frame), then read through once in file order.
bool OpenFrames(CompressedVideoFile* file, HxvFrameReader* reader) {
    float actual = 0;
    return file->openForReading() && file->setPositionByTimeOffsetFromStart(0.0f, 1.0f, &actual) &&
           reader->open(file->getPath());
}

}  // namespace

bool VideoFrameTimes(CompressedVideoFile* file, std::vector<double>* times) {
    VideoFrames frames;
    // Runs the full frame read, digests included, and keeps only the times; on failure the
    // caller's vector is unchanged.
    if (!ReadVideoFrames(file, &frames)) return false;
    *times = std::move(frames.times);
    return true;
}

bool HashFileHex(const std::string& path, std::string* sha256, uint64_t* size) {
    CryptoPP::SHA256 hash;
    // Counted in a local, so a failed read leaves both outputs as they were.
    uint64_t read = 0;
    if (!HashFile(path, &hash, &read)) return false;
    uint8_t digest[32];
    hash.Final(digest);
    *sha256 = EncodeHex(digest, sizeof digest);
    *size = read;
    return true;
}

bool FileHolds(const std::string& path, uint64_t size, const std::string& sha256) {
    uint64_t actual = 0;
    // The size is compared first, which spares hashing a large file that cannot match.
    if (!plat::fs::IsRegularFile(path) || !plat::fs::FileSize(path, &actual) || actual != size) return false;
    std::string hash;
    // The size counted while hashing is compared again, as the file may have changed since the
    // first look. The digests are compared as text, so sha256 must use the same letter case as
    // HashFileHex.
    return HashFileHex(path, &hash, &actual) && actual == size && hash == sha256;
}

bool VerifyMp3Pieces(const std::string& originalPath, const std::vector<std::string>& partPaths, bool allParts,
                     std::string* reason) {
    if (partPaths.empty()) return Fail(reason, "the split wrote no part");
    if (allParts) {
        // joined takes in every part in turn, so partPaths must be in the original's order; the
        // same parts in another order give another digest.
        CryptoPP::SHA256 original, joined;
        uint64_t originalSize = 0, joinedSize = 0;
        if (!HashFile(originalPath, &original, &originalSize))
            return Fail(reason, plat::Format("\"%s\" cannot be read", originalPath.c_str()));
        for (const std::string& part : partPaths)
            if (!HashFile(part, &joined, &joinedSize))
                return Fail(reason, plat::Format("the part \"%s\" cannot be read", part.c_str()));
        uint8_t a[32], b[32];
        original.Final(a);
        joined.Final(b);
        if (joinedSize != originalSize)
            return Fail(reason, plat::Format("the parts hold %llu bytes, the original %llu",
                                             static_cast<unsigned long long>(joinedSize),
                                             static_cast<unsigned long long>(originalSize)));
        if (std::memcmp(a, b, sizeof a) != 0) return Fail(reason, "the parts' bytes differ from the original's");
        return true;
    }
    if (partPaths.size() != 1) return Fail(reason, "a split of one part wrote several");
    std::string original, part;
    if (!plat::fs::ReadFile(originalPath, &original) || !plat::fs::ReadFile(partPaths[0], &part))
        return Fail(reason, "the original or its part cannot be read");
    // std::search finds an empty sequence at the start of any other, so an empty part has to be
    // refused before it.
    if (part.empty()) return Fail(reason, "the part is empty");
    if (std::search(original.begin(), original.end(), part.begin(), part.end()) == original.end())
        return Fail(reason, "the part is not a range of the original's bytes");
    return true;
}

bool VerifyMp3Range(const std::string& originalPath, uint64_t offset, uint64_t length, const std::string& partPath,
                    std::string* sha256, std::string* reason) {
    const ReadableFile original(originalPath), part(partPath);
    struct stat info {};
    if (!part.isOpen() || fstat(part.fd(), &info) != 0)
        return Fail(reason, plat::Format("the part \"%s\" cannot be read", partPath.c_str()));
    // The loop below reads only length bytes, so a longer part would pass without this test.
    if (static_cast<uint64_t>(info.st_size) != length)
        return Fail(reason, plat::Format("the part \"%s\" holds %llu bytes, not %llu", partPath.c_str(),
                                         static_cast<unsigned long long>(info.st_size),
                                         static_cast<unsigned long long>(length)));
    if (!original.isOpen()) return Fail(reason, plat::Format("\"%s\" cannot be read", originalPath.c_str()));
    CryptoPP::SHA256 hash;
    // At least 1, so a length of 0 still gives a buffer; the loop is then skipped and the digest
    // is that of no bytes. A length of 10 MiB is compared in steps of 4, 4 and 2 MiB.
    const size_t block = static_cast<size_t>(std::min<uint64_t>(4 << 20, std::max<uint64_t>(length, 1)));
    std::vector<uint8_t> a(block), b(block);
    for (uint64_t done = 0; done < length;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(block, length - done));
        if (!part.readAt(a.data(), n, done))
            return Fail(reason, plat::Format("the part \"%s\" cannot be read", partPath.c_str()));
        // With an offset of 1000, the part's byte 0 is held against the original's byte 1000.
        if (!original.readAt(b.data(), n, offset + done))
            return Fail(reason, plat::Format("\"%s\" does not hold the part's bytes", originalPath.c_str()));
        if (std::memcmp(a.data(), b.data(), n) != 0)
            return Fail(reason, plat::Format("the part \"%s\" differs from the original's bytes", partPath.c_str()));
        hash.Update(a.data(), n);
        done += n;
    }
    uint8_t digest[32];
    hash.Final(digest);
    *sha256 = EncodeHex(digest, sizeof digest);
    return true;
}

bool ReadVideoFrames(CompressedVideoFile* file, VideoFrames* frames) {
    frames->times.clear();
    frames->digests.clear();
    HxvFrameReader reader;
    if (!OpenFrames(file, &reader)) return false;
    double time = 0;
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    // Each frame adds one entry to both vectors, so an index means the same frame in each, which
    // VerifyVideoPieces relies on. A file that opens but yields no frame gives true with both
    // empty.
    while (reader.next(&time, &data, &length)) {
        frames->times.push_back(time);
        frames->digests.push_back(DigestOf(data, length));
    }
    return true;
}

bool VerifyVideoPieces(CompressedVideoFile* original, const std::vector<CompressedVideoFile*>& parts, bool allParts,
                       std::string* reason) {
    VideoFrames frames;
    if (!ReadVideoFrames(original, &frames))
        return Fail(reason, plat::Format("\"%s\" cannot be read", original->getPath().c_str()));
    return VerifyVideoPieces(frames, parts, allParts, reason);
}

bool VerifyVideoPieces(const VideoFrames& original, const std::vector<CompressedVideoFile*>& parts, bool allParts,
                       std::string* reason) {
    if (parts.empty()) return Fail(reason, "the split wrote no part");
    const std::vector<double>& times = original.times;
    // The parts' frames, one after another, stand for the original's from
    // index from on (from 0 when every part was written).
    size_t from = 0, joined = 0;
    for (CompressedVideoFile* part : parts) {
        HxvFrameReader reader;
        size_t inPart = 0;
        double time = 0;
        const uint8_t* data = nullptr;
        uint32_t length = 0;
        if (OpenFrames(part, &reader)) {
            for (; reader.next(&time, &data, &length); ++inPart, ++joined) {
                // The very first frame fixes the start: with original times 0, 1, 2, 3 and a first
                // frame at 2, from becomes 2 and the next frame is held against index 3. If no
                // time matches, from ends at times.size() and the next test refuses the part.
                if (joined == 0 && !allParts)
                    while (from < times.size() && std::fabs(times[from] - time) > 1e-6) ++from;
                if (from + joined >= times.size())
                    return Fail(reason, plat::Format("the parts hold more frames than the original's %zu from the "
                                                     "first part's first frame on",
                                                     times.size() - std::min(from, times.size())));
                // The bounds test above has to come first, as both vectors are indexed here. The
                // digest is worked out only when the times agree.
                if (std::fabs(times[from + joined] - time) > 1e-6 ||
                    original.digests[from + joined] != DigestOf(data, length))
                    return Fail(reason, plat::Format("frame %zu of the parts differs from the original's", joined));
            }
        }
        // A part that does not open skips the loop and is caught here, with inPart still 0.
        if (inPart == 0)
            return Fail(reason, plat::Format("the part \"%s\" does not open or holds no frame", part->getPath().c_str()));
    }
    // Frames missing at the end show up only in this count; without allParts the original may go
    // on after the last part.
    if (allParts && joined != times.size())
        return Fail(reason, plat::Format("the parts hold %zu frames where the original has %zu", joined, times.size()));
    return true;
}

}  // namespace sealing
