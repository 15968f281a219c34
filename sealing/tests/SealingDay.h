#pragma once
// A recorded day to seal and unseal in tests, opened as the player opens it,
// and the checks of what a sealing operation may leave on disk.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class AudioDecoderGroup;
class KelVorakSealingSession;
class KelVorakSession;
class VideoDecoder;

namespace sealingtest {

constexpr double kDayStart = 1713780000.0;  // 2024-04-22

// Written by the engine's classes into <root>/Recordings: two channels of
// three recordings (6 s each, at +100, +108 and +116 s) and one video file
// over all of them, without the speech-recognition copies. The range [+103, +119] cuts the first and the last
// recording of each channel and the video at both ends.
struct DayLayout {
    std::vector<std::string> audio;  // relative to Recordings, in channel order
    std::string video;               // relative to Recordings
};
constexpr double kRangeStart = kDayStart + 103.0;
constexpr double kRangeEnd = kDayStart + 119.0;
bool WriteDay(const std::string& root, DayLayout* layout);

// The same day as a recorder with a mix channel leaves it: beside the
// channels of WriteDay the engine writes the mix file (".mix" in channel
// 000's day folder) and one speech-recognition copy per channel and
// recording into <root>/asr; the video as in WriteDay. With archive set, a
// copy of both trees (and a Databases folder) is made there, as an archive
// of the job holds it. Fewer channels or recordings (6 s each, at the
// offsets from kDayStart) make a smaller day.
bool WriteDayWithMixAndCopies(const std::string& root, const std::string& archive = "", int channels = 2,
                              const std::vector<double>& offsets = {100.0, 108.0, 116.0});

// The day opened as the player holds it, with a sealing session over it.
struct OpenedDay {
    std::unique_ptr<KelVorakSession> session;
    std::unique_ptr<AudioDecoderGroup> audio;
    std::unique_ptr<VideoDecoder> video;
    std::unique_ptr<KelVorakSealingSession> sealing;
    OpenedDay();
    ~OpenedDay();
    OpenedDay(OpenedDay&&) noexcept;
};
bool OpenDay(const std::string& recordings, OpenedDay* day);
// Another location and day.
bool OpenDay(const std::string& recordings, const std::string& location, int year, int month, int dayOfMonth,
             OpenedDay* day);

// Files below folder (relative paths) with their SHA-256, the recordings
// folder's lock file left out.
std::map<std::string, std::string> Checksums(const std::string& folder);
bool CopyTree(const std::string& from, const std::string& to);
// Removes a tree without following symbolic links.
bool RemoveTree(const std::string& path);

// What a test's key seals with.
std::vector<uint8_t> TestKey();

// Empty when every original file of pristine (a recordings folder as it was
// written) can be had back from recordings (the working directory
// included): the file itself, or plain pieces and decrypted sealed pieces
// that concatenate to it (MP3), or that hold all of its frames (video).
// Otherwise what cannot.
std::string UnrecoverableOriginals(const std::string& pristine, const std::string& recordings);
// The same over several trees (the recordings and the speech-recognition
// copies): every original below pristineFolders from what is below folders;
// the mix (".mix", ".sealedMix") and the copies (".asr") count as MP3.
std::string UnrecoverableOriginals(const std::vector<std::string>& pristineFolders,
                                   const std::vector<std::string>& folders);

// Empty when recordings holds the sealed day: no working directory, no
// plain file reaching into [start, end], every sealed file decrypting with
// the test key, every original recoverable; otherwise what is wrong.
std::string NotSealed(const std::string& pristine, const std::string& recordings, double start, double end);

// What the next start does with an interrupted seal or unseal, as the
// recovery dialog allows it after checkForUnfinishedSession: recovers the
// operation whose transaction file reads back (and then performs the same
// file once more, which must change nothing), else removes the working
// directory whole. *performed tells whether a transaction was performed.
// Empty, or what failed.
std::string FinishInterrupted(const std::string& recordings, bool* performed);

}  // namespace sealingtest
