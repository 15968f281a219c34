#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CompressedVideoFile;

// Checks that the pieces a split wrote hold the original exactly, before
// anything is committed on the strength of them. False with a reason.
namespace sealing {

// An MP3 split's parts are byte ranges of the original: with every part
// written (in order), their sizes add up to the original's and the SHA-256
// of their concatenation equals the original's; a single part written alone
// must be one contiguous range of the original's bytes.
bool VerifyMp3Pieces(const std::string& originalPath, const std::vector<std::string>& partPaths, bool allParts,
                     std::string* reason);

// A part of an MP3 file that stays plain while the rest is sealed straight
// from the original: partPath is a regular file of exactly length bytes,
// the original's bytes from offset on. Its SHA-256 (64 upper-case hex
// digits, as read back from the part) in *sha256.
bool VerifyMp3Range(const std::string& originalPath, uint64_t offset, uint64_t length, const std::string& partPath,
                    std::string* sha256, std::string* reason);

// A video split's parts open and hold, one after another, exactly the
// original's frames (time and picture bytes) from the first part's first
// frame to the last part's last; with every part written that is all of the
// original's frames.
bool VerifyVideoPieces(CompressedVideoFile* original, const std::vector<CompressedVideoFile*>& parts, bool allParts,
                       std::string* reason);

// A video file's frames, read once in file order and handed to both the
// placing of the cuts and the check of the pieces: each frame's time and the
// SHA-256 of its picture bytes (a part's frame holds the original's when
// both agree).
struct VideoFrames {
    std::vector<double> times;
    std::vector<std::array<uint8_t, 32>> digests;
};
bool ReadVideoFrames(CompressedVideoFile* file, VideoFrames* frames);
bool VerifyVideoPieces(const VideoFrames& original, const std::vector<CompressedVideoFile*>& parts, bool allParts,
                       std::string* reason);

// SHA-256 of a whole regular file as 64 upper-case hex digits, and its size.
bool HashFileHex(const std::string& path, std::string* sha256, uint64_t* size);
// Whether path is a regular file of exactly size bytes whose SHA-256 is sha256.
bool FileHolds(const std::string& path, uint64_t size, const std::string& sha256);

// The times of a video file's frames, in order.
bool VideoFrameTimes(CompressedVideoFile* file, std::vector<double>* times);

}  // namespace sealing
