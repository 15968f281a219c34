/*
 * Builds the recorded days that the sealing tests work on and checks what sealing, unsealing or a
 * recovery left of them. The writers lay out a job folder, OpenDay makes the session, decoders and
 * sealing session over it, and the checks compare the result with a pristine copy of the day. The
 * central check gathers what can still be read, sealed files decrypted with the test key included,
 * and tries to rebuild each original from it. Checks return text, where an empty string means that
 * nothing is wrong, so their results can be joined. FinishInterrupted plays the next start after a
 * kill.
 */
#include "sealing/tests/SealingDay.h"

#include <cryptopp/aes.h>
#include <cryptopp/modes.h>
#include <cryptopp/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <set>

#include "CommonLibrary/audioVideo/KelVorakMp3CompressedAudioFile.h"
#include "CommonLibrary/audioVideo/hxv/HxvCompressedVideoFile.h"
#include "CommonLibrary/audioVideo/hxv/VideoDecoder.h"
#include "CommonLibrary/audioVideo/hxv/tests/HxvTestFiles.h"
#include "CommonLibrary/audioVideo/session/AudioDecoderGroup.h"
#include "CommonLibrary/audioVideo/session/KelVorakSession.h"
#include "CommonLibrary/audioVideo/tests/EngineChannelFile.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "sealing/KelVorakEncryptedMediaFile.h"
#include "sealing/KelVorakSealingSession.h"
#include "sealing/SealingHex.h"
#include "sealing/tests/SealingTestSupport.h"
#include "tools/testsupport/temp_dir.h"

namespace sealingtest {

namespace {

bool EndsWith(const std::string& text, const std::string& tail) {
    // The length is compared first because the subtraction is unsigned: "a.mix" against
    // ".sealedMix" would wrap around and make compare throw.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Every regular file below folder whose name does not start with "." (a
// temporary left by a killed writer is no file of the day), full paths.
void FilesBelow(const std::string& folder, std::vector<std::string>* out) {
    std::vector<plat::fs::DirEntry> entries;
    plat::fs::ListDirectory(folder, &entries);
    for (const auto& e : entries) {
        const std::string path = plat::path::Join(folder, e.name);
        // The test for a leading dot applies to files alone; a folder whose name starts with one
        // is still walked.
        if (e.isDirectory) {
            FilesBelow(path, out);
        } else if (e.name[0] != '.') {
            out->push_back(path);
        }
    }
}

// Expects path to lie below folder and folder to have no trailing slash, neither of which is
// checked: "/a/Recordings/000/x.mp3" below "/a/Recordings" gives "000/x.mp3".
std::string Relative(const std::string& path, const std::string& folder) { return path.substr(folder.size() + 1); }

// The plain bytes of a sealed file, decrypted in memory with the test key
// and checked against the header's hash; false when it does not decrypt.
bool Decrypt(const std::string& sealedPath, std::string* plain) {
    bool ok = false;
    KelVorakEncryptedMediaFile sealed(sealedPath, &ok);
    std::string iv;
    // The header holds the IV as hex text, and AES needs exactly 16 bytes of it.
    if (!ok || !sealing::DecodeHex(sealed.ivIs(), &iv) || iv.size() != 16) return false;
    const std::string bytes = testsupport::ReadWholeFile(sealedPath);
    // The encrypted bytes stand at the start of the file and CFB keeps their length, so the
    // original's length says how many to decrypt; what follows them is left alone.
    if (bytes.size() < sealed.originalLengthIs()) return false;
    const std::vector<uint8_t> key = TestKey();
    plain->resize(sealed.originalLengthIs());
    CryptoPP::CFB_Mode<CryptoPP::AES>::Decryption cfb;
    cfb.SetKeyWithIV(key.data(), key.size(), reinterpret_cast<const CryptoPP::byte*>(iv.data()), iv.size());
    cfb.ProcessData(reinterpret_cast<uint8_t*>(plain->data()), reinterpret_cast<const uint8_t*>(bytes.data()),
                    plain->size());
    // CFB decrypts with a wrong key or damaged bytes too and just gives other bytes, so this hash
    // is what decides. On false, plain may hold such bytes and must not be used.
    uint8_t digest[32];
    CryptoPP::SHA256().CalculateDigest(digest, reinterpret_cast<const uint8_t*>(plain->data()), plain->size());
    return sealing::EncodeHex(digest, sizeof digest) == sealed.originalHashIs();
}

// Whether bytes is a concatenation of some of the pieces.
bool Concatenates(const std::string& bytes, const std::vector<std::string>& pieces) {
    // reachable[n] says that the first n bytes can be put together from pieces, in any order and
    // with repeats. Following every reachable position matters where pieces overlap: for "abc"
    // from "ab", "a" and "bc", position 0 reaches 2 and 1, 2 leads nowhere, and 1 reaches 3, the
    // end. Empty bytes count as put together.
    std::vector<char> reachable(bytes.size() + 1, 0);
    reachable[0] = 1;
    for (size_t at = 0; at < bytes.size(); ++at) {
        if (!reachable[at]) continue;
        for (const std::string& piece : pieces)
            if (!piece.empty() && piece.size() <= bytes.size() - at && bytes.compare(at, piece.size(), piece) == 0)
                reachable[at + piece.size()] = 1;
    }
    return reachable[bytes.size()] != 0;
}

// The times become whole microseconds, so that 0.5 s is the key 500000 and two files can be
// matched by an exact lookup instead of comparing doubles. Of two frames with the same key the
// later one stays.
std::map<int64_t, std::vector<uint8_t>> FramesOf(const std::string& path) {
    std::map<int64_t, std::vector<uint8_t>> frames;
    HxvCompressedVideoFile file(path.c_str());
    for (auto& [time, bytes] : ReadFrames(&file)) frames[std::llround(time * 1e6)] = std::move(bytes);
    return frames;
}

// What an original may be rebuilt from, one entry per file. Audio is kept as bytes because pieces
// have to join up exactly, video as frames because it is matched frame by frame.
struct Candidates {
    std::vector<std::string> mp3;                              // bytes
    std::vector<std::map<int64_t, std::vector<uint8_t>>> hxv;  // frames
    std::string problems;
};

// The mix and the speech-recognition copies are handled as MP3 bytes. The comparison is
// case-sensitive, so a ".sealedMix" file does not count as ".mix".
bool IsMp3Kind(const std::string& path) {
    return EndsWith(path, ".mp3") || EndsWith(path, ".mix") || EndsWith(path, ".asr");
}

Candidates Gather(const std::vector<std::string>& folders, const std::string& scratch) {
    Candidates c;
    std::vector<std::string> files;
    for (const std::string& folder : folders) FilesBelow(folder, &files);
    for (const std::string& path : files) {
        // Sealed files are turned into their plain content first and then join the same lists as
        // the plain ones. One that does not decrypt becomes a problem and not a candidate, so it
        // is reported even when the originals can be had from other files.
        if (EndsWith(path, ".sealedAudio") || EndsWith(path, ".sealedVideo") || EndsWith(path, ".sealedMix")) {
            std::string plain;
            if (!Decrypt(path, &plain)) {
                c.problems += "a sealed file does not decrypt: " + path + "\n";
            } else if (!EndsWith(path, ".sealedVideo")) {
                c.mp3.push_back(std::move(plain));
            } else {
                // The video reader takes a path, so the decrypted bytes go through a scratch file.
                // The list's size serves as its name and grows with each file read, which keeps
                // the names apart.
                const std::string file = scratch + "/" + std::to_string(c.hxv.size()) + ".hxv";
                if (testsupport::WriteWholeFile(file, plain))
                    c.hxv.push_back(FramesOf(file));
                else
                    c.problems += "a decrypted copy of " + path + " cannot be written to " + file + "\n";
            }
        } else if (IsMp3Kind(path)) {
            c.mp3.push_back(testsupport::ReadWholeFile(path));
        } else if (EndsWith(path, ".hxv")) {
            c.hxv.push_back(FramesOf(path));
        }
    }
    return c;
}

}  // namespace

OpenedDay::OpenedDay() = default;
// The sealing session goes first because it was given plain pointers to the other three, and the
// session that made the decoders goes last. For a day that was moved from, the resets find nothing
// to do.
OpenedDay::~OpenedDay() {
    sealing.reset();
    video.reset();
    audio.reset();
    session.reset();
}
OpenedDay::OpenedDay(OpenedDay&&) noexcept = default;

// 32 bytes select AES-256. Tests have to seal with this same key, since Decrypt uses it to read
// the files back.
std::vector<uint8_t> TestKey() { return CountingKey(32); }

// Writes three recordings of 6 seconds in two channels, at 100, 108 and 116 s, so with gaps of 2
// seconds, and one video of 44 frames at 2 per second, which spans 100 to 122 s like the audio.
// That makes seven files, the number NotSealed counts on. The layout lists channel 0's three files
// before channel 1's, relative to Recordings.
bool WriteDay(const std::string& root, DayLayout* layout) {
    const std::string recordings = plat::path::Join(root, "Recordings");
    if (!plat::fs::CreateDirectories(recordings)) return false;
    mediatest::EngineRecording recording(recordings, "Court", 2, false, 7, 440.0, {440.0, 660.0});
    std::vector<std::vector<std::string>> byChannel(2);
    for (const double offset : {100.0, 108.0, 116.0}) {
        if (!recording.Start(kDayStart + offset) || !recording.Append(6.0) || !recording.Stop()) return false;
        const auto paths = recording.Paths();
        for (size_t c = 0; c < 2; ++c) byChannel[c].push_back(Relative(paths[c], recordings));
    }
    layout->audio.clear();
    for (const auto& files : byChannel) layout->audio.insert(layout->audio.end(), files.begin(), files.end());
    const RecordedVideo video = WriteRecorderVideo(recordings, kDayStart + 100.0, 2.0, 44,
                                                   [](int i) { return PlainJpeg(32, 24, 30 + (i * 7) % 200); });
    if (video.path.empty()) return false;
    layout->video = Relative(video.path, recordings);
    // The engine's channels write speech-recognition copies beside the
    // recordings: this day is the channels and the video alone (the day
    // with them is WriteDayWithMixAndCopies).
    return RemoveTree(plat::path::Join(root, "asr"));
}

// The video keeps its 22 seconds whatever offsets are given. With an empty archive path just the
// job is written; otherwise the archive becomes a copy of the finished job with an empty Databases
// folder added.
bool WriteDayWithMixAndCopies(const std::string& root, const std::string& archive, int channels,
                              const std::vector<double>& offsets) {
    const std::string recordings = plat::path::Join(root, "Recordings");
    if (!plat::fs::CreateDirectories(recordings)) return false;
    {
        // The recording lives in its own block, so that it is gone before the archive is copied
        // from its files.
        mediatest::EngineRecording recording(recordings, "Court", channels, true, 7, 440.0, {440.0, 660.0});
        for (const double offset : offsets)
            if (!recording.Start(kDayStart + offset) || !recording.Append(6.0) || !recording.Stop()) return false;
    }
    const RecordedVideo video = WriteRecorderVideo(recordings, kDayStart + 100.0, 2.0, 44,
                                                   [](int i) { return PlainJpeg(32, 24, 30 + (i * 7) % 200); });
    if (video.path.empty()) return false;
    if (archive.empty()) return true;
    return CopyTree(recordings, plat::path::Join(archive, "Recordings")) &&
           CopyTree(plat::path::Join(root, "asr"), plat::path::Join(archive, "asr")) &&
           plat::fs::CreateDirectories(plat::path::Join(archive, "Databases"));
}

bool OpenDay(const std::string& recordings, OpenedDay* day) {
    // Name and date are those WriteDay and WriteDayWithMixAndCopies record under.
    return OpenDay(recordings, "Court", 2024, 4, 22, day);
}

bool OpenDay(const std::string& recordings, const std::string& location, int year, int month, int dayOfMonth,
             OpenedDay* day) {
    // The day passed in should be a fresh one: assigning the session first would destroy an
    // earlier session while its decoders are still there. After a failure the day is partly
    // filled, which its destructor copes with.
    day->session = std::make_unique<KelVorakSession>(recordings, location, year, month, dayOfMonth);
    if (!day->session->enumerateMediaFiles()) return false;
    AudioDecoderGroup* group = nullptr;
    VideoDecoder* video = nullptr;
    if (!day->session->createAudioDecoderGroupForSession(&group, 0.144f)) return false;
    day->audio.reset(group);
    if (!day->session->createVideDecoderForSession(&video)) return false;
    day->video.reset(video);
    day->sealing = std::make_unique<KelVorakSealingSession>(group, video, day->session.get());
    return true;
}

std::map<std::string, std::string> Checksums(const std::string& folder) {
    std::map<std::string, std::string> sums;
    // A std::function held by reference, so that the lambda can call itself for subfolders.
    const std::function<void(const std::string&, const std::string&)> walk = [&](const std::string& f,
                                                                                 const std::string& prefix) {
        std::vector<plat::fs::DirEntry> entries;
        plat::fs::ListDirectory(f, &entries);
        for (const auto& e : entries) {
            const std::string path = plat::path::Join(f, e.name);
            if (e.isDirectory) {
                // A folder gets an entry too, with a trailing slash, so that an empty folder that
                // appears or goes missing shows in a comparison.
                sums[prefix + e.name + "/"] = "folder";
                walk(path, prefix + e.name + "/");
                continue;
            }
            // An operation on the day may leave its lock file beside Recordings, and that alone
            // must not count as a change of the job.
            if (e.name == "Recordings.lock") continue;
            const std::string bytes = testsupport::ReadWholeFile(path);
            uint8_t digest[32];
            CryptoPP::SHA256().CalculateDigest(digest, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
            // Hex, so that names and sums can be written to a text file and compared there.
            sums[prefix + e.name] = ToLowerHex(std::string(reinterpret_cast<char*>(digest), 32));
        }
    };
    walk(folder, "");
    return sums;
}

bool CopyTree(const std::string& from, const std::string& to) {
    if (!plat::fs::CreateDirectories(to)) return false;
    std::vector<plat::fs::DirEntry> entries;
    if (!plat::fs::ListDirectory(from, &entries)) return false;
    for (const auto& e : entries) {
        const std::string source = plat::path::Join(from, e.name), target = plat::path::Join(to, e.name);
        // Stops at the first failure and leaves what was copied so far in the target.
        if (e.isDirectory ? !CopyTree(source, target) : !plat::fs::CopyFile(source, target, false)) return false;
    }
    return true;
}

bool RemoveTree(const std::string& path) {
    struct stat info {};
    // A path that is not there counts as removed. lstat does not follow a symbolic link, so a link
    // is unlinked itself and the tree it points to stays.
    if (lstat(path.c_str(), &info) != 0) return true;
    if (S_ISDIR(info.st_mode)) {
        std::vector<plat::fs::DirEntry> entries;
        plat::fs::ListDirectory(path, &entries);
        // The results are not needed: if anything below could not be removed, the folder is not
        // empty and rmdir fails.
        for (const auto& e : entries) RemoveTree(plat::path::Join(path, e.name));
        return rmdir(path.c_str()) == 0;
    }
    return unlink(path.c_str()) == 0;
}

std::string UnrecoverableOriginals(const std::string& pristine, const std::string& recordings) {
    return UnrecoverableOriginals(std::vector<std::string>{pristine}, std::vector<std::string>{recordings});
}

std::string UnrecoverableOriginals(const std::vector<std::string>& pristineFolders,
                                   const std::vector<std::string>& folders) {
    // An original cut into a piece before the range, a sealed piece and a piece after it passes
    // when the three, the middle one decrypted, join up to its exact bytes. For a video each frame
    // has to be found in some file at the same time and with the same bytes. Other kinds of files
    // in the pristine folders are passed over.
    testsupport::TempDir scratch;
    Candidates candidates = Gather(folders, scratch.path());
    std::string problems = candidates.problems;
    std::vector<std::string> originals;
    for (const std::string& pristine : pristineFolders) FilesBelow(pristine, &originals);
    for (const std::string& original : originals) {
        if (IsMp3Kind(original)) {
            if (!Concatenates(testsupport::ReadWholeFile(original), candidates.mp3))
                problems += "the bytes of " + original + " cannot be had back\n";
        } else if (EndsWith(original, ".hxv")) {
            for (const auto& [time, bytes] : FramesOf(original)) {
                bool found = false;
                for (const auto& frames : candidates.hxv) {
                    const auto it = frames.find(time);
                    found = found || (it != frames.end() && it->second == bytes);
                }
                if (!found) {
                    problems += "a frame of " + original + " cannot be had back\n";
                    // One missing frame is enough to report the file; a lost video would otherwise
                    // give a line for each of its frames.
                    break;
                }
            }
        }
    }
    return problems;
}

// For a day made by WriteDay after its range was sealed: collects every sign that the seal is
// incomplete and ends with the check for unrecoverable originals.
std::string NotSealed(const std::string& pristine, const std::string& recordings, double start, double end) {
    std::string problems;
    if (plat::fs::Exists(plat::path::Join(recordings, KelVorakSealingSession::kWorkingDirectoryName)))
        problems += "the working directory is still there\n";
    std::vector<std::string> files;
    FilesBelow(recordings, &files);
    // A walk of its own, because FilesBelow leaves out the very names looked for here.
    const std::function<void(const std::string&)> hidden = [&](const std::string& folder) {
        std::vector<plat::fs::DirEntry> entries;
        plat::fs::ListDirectory(folder, &entries);
        for (const auto& e : entries) {
            if (e.isDirectory) hidden(plat::path::Join(folder, e.name));
            else if (e.name[0] == '.') problems += "a left-over temporary: " + plat::path::Join(folder, e.name) + "\n";
        }
    };
    hidden(recordings);
    size_t sealed = 0;
    for (const std::string& path : files) {
        double fs = 0, fe = 0;
        if (EndsWith(path, ".mp3")) {
            KelVorakMp3CompressedAudioFile file(path, true);
            fs = file.getStartTime();
            fe = file.getEndTime();
        } else if (EndsWith(path, ".hxv")) {
            HxvCompressedVideoFile file(path.c_str());
            const auto frames = ReadFrames(&file);
            // Checked before front and back, which must not be called on an empty list.
            if (frames.empty()) {
                problems += "a video file without frames: " + path + "\n";
                continue;
            }
            fs = frames.front().first;
            // A video ends here at the time of its last frame, not at the end of that frame's
            // display.
            fe = frames.back().first;
        } else {
            sealed += EndsWith(path, ".sealedAudio") || EndsWith(path, ".sealedVideo");
            continue;
        }
        // A cut may miss the border by up to a millisecond. For a range of 105 to 110 s a piece
        // ending at 105.0005 s passes and one ending at 105.002 s is reported.
        if (fe > start + 1e-3 && fs < end - 1e-3)
            problems += "a plain file reaches into the range: " + Relative(path, recordings) + "\n";
    }
    // Six audio files and one video, each expected to give one sealed file.
    if (sealed != 7) problems += "there are " + std::to_string(sealed) + " sealed files, not 7\n";
    return problems + UnrecoverableOriginals(pristine, recordings);
}

// Returns an empty string when there was nothing to finish or it was finished well, and otherwise
// what went wrong. performed becomes true once a transaction was carried out, not when the working
// directory was just removed.
std::string FinishInterrupted(const std::string& recordings, bool* performed) {
    *performed = false;
    bool work = false, sealing = false, unsealing = false;
    if (!KelVorakSealingSession::checkForUnfinishedSession(recordings, &work, &sealing, &unsealing)) return "";
    const std::string folder = recordings + "/" + KelVorakSealingSession::kWorkingDirectoryName;
    if (sealing && unsealing) return "both transaction files are in the working directory";
    std::string path, reason;
    bool valid = false;
    // Reading the lists here serves to tell a whole transaction file from one whose writing was
    // cut short; the recovery is given the recordings folder and not these lists. With neither
    // file present valid stays false as well.
    if (sealing) {
        path = folder + "/" + KelVorakSealingSession::kSealingTransactionFileName;
        SealingTransaction lists;
        valid = KelVorakSealingSession::readEncryptionCompleteFile(path, &lists, &reason);
    } else if (unsealing) {
        path = folder + "/" + KelVorakSealingSession::kUnsealingTransactionFileName;
        UnsealingTransaction lists;
        valid = KelVorakSealingSession::readDecryptionCompleteFile(path, &lists, &reason);
    }
    if (!valid) {
        // No transaction, or one that never got whole: only the removal.
        std::string message;
        return KelVorakSealingSession::removeWorkingDirectoryRecursively(recordings, true, &message)
                   ? ""
                   : "the working directory cannot be removed: " + message;
    }
    // Kept now because a completed recovery removes the working directory, and the text is needed
    // to put the file back for the second run.
    const std::string text = testsupport::ReadWholeFile(path);
    std::vector<std::string> lines;
    // Captures nothing, so it converts to the plain function pointer of the status callback; the
    // vector comes in through the context.
    const auto collect = [](void* context, const char* line) {
        static_cast<std::vector<std::string>*>(context)->push_back(line);
    };
    const auto recover = [&] {
        KelVorakSealingSession::RecoveryOutcome outcome = KelVorakSealingSession::RecoveryOutcome::Failed;
        const bool ok = sealing ? KelVorakSealingSession::recoverSealingSession(recordings, collect, &lines, &outcome)
                                : KelVorakSealingSession::recoverUnsealingSession(recordings, collect, &lines, &outcome);
        std::string problem;
        // Three things have to agree: the return value, the outcome, which starts as Failed, and
        // the working directory being gone. The lines of both runs gather in one list, so a
        // failure of the second also shows those of the first.
        if (!ok || outcome != KelVorakSealingSession::RecoveryOutcome::Completed || plat::fs::Exists(folder)) {
            problem = "the recovery failed:";
            for (const auto& line : lines) problem += "\n" + line;
        }
        return problem;
    };
    std::string problem = recover();
    if (!problem.empty()) return problem;
    *performed = true;
    // The same transaction found once more is performed again without harm.
    const auto done = Checksums(recordings);
    // The transaction file alone comes back, without anything else the working directory held, so
    // the second run meets steps that are already done and has to accept them.
    if (!plat::fs::MakeFolder(folder) || !testsupport::WriteWholeFile(path, text)) return "the file cannot be put back";
    problem = recover();
    if (!problem.empty()) return "again: " + problem;
    return Checksums(recordings) == done ? "" : "the second recovery changed the day";
}

}  // namespace sealingtest
