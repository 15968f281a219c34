#include "export/mixdown/MixDownJob.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <list>
#include <memory>
#include <vector>

#include "CommonLibrary/ExportFileNames.h"
#include "CommonLibrary/audioVideo/AudioMixer.h"
#include "CommonLibrary/audioVideo/AvDebugLogger.h"
#include "CommonLibrary/audioVideo/DecodedAudioChunk.h"
#include "CommonLibrary/audioVideo/EncodedAudioChunk.h"
#include "CommonLibrary/audioVideo/KelVorakMp3CompressedAudioFile.h"
#include "CommonLibrary/audioVideo/session/AudioDecoderGroup.h"
#include "CommonLibrary/audioVideo/session/KelVorakSession.h"
#include "CommonLibrary/audioVideo/session/ThreadedAudioRounds.h"
#include "export/mixdown/ChannelFileEnds.h"
#include "export/mixdown/MixDownThreads.h"
#include "export/mixdown/ParallelMp3Encoder.h"
#include "platform/fmt/c_format.h"
#include "platform/fs/fs.h"
#include "platform/fs/writing_lock.h"

namespace {

constexpr int kRate = 16000;
constexpr double kStepSeconds = 0.036;
// A channel file decodes first to the codec's delay before the time in its
// name (LAME's encoder delay and the decoder's, as the recorder writes its
// files): the mix leaves that much out at its start, so that its sound
// starts at the time in its name.
constexpr size_t kChannelLeadSamples = 576 + 529;
// Rounds asked of the decoder at a time.
constexpr unsigned kRoundsPerCall = 64;
// Decoded chunks (of all channels together) the channels' decoding threads
// may hold ahead of the mix: 512 rounds of 4 channels, about 3 MB; a day of
// many channels runs fewer rounds ahead, but at least 64.
constexpr unsigned kChunksAhead = 2048;
constexpr unsigned kMinRoundsAhead = 64;
const char kOpenTitle[] = "Session Open Error";
const char kBusyTitle[] = "Recordings Busy";

MixDownJob::Result Failure(int code, const char* title, std::string message) {
    AvDebugLogger::getInstance()->log(AvDebugLogger::kSevere, "%s", message.c_str());
    MixDownJob::Result r;
    r.exitCode = code;
    r.title = title;
    r.message = std::move(message);
    return r;
}

// Hands the mixed chunk's 16-bit mono samples (whatever channel count it
// carries), less the first *skip of them, to the encoder; *skip counts down.
bool EncodeSamples(DecodedAudioChunk& chunk, ParallelMp3Encoder* encoder, size_t* skip) {
    const auto* samples = reinterpret_cast<const int16_t*>(chunk.getBuffer());
    const size_t count = std::min<size_t>(chunk.getSampleCountPerChannel(), chunk.getBufferSize() / 2);
    const size_t skipped = std::min(count, *skip);
    *skip -= skipped;
    return !samples || encoder->append(samples + skipped, count - skipped);
}

// What the mix may hold: the time the day's files cover together, and for
// each file the codec's lead and a step of rounding, and a second over. A
// decoder that hands out more is handing out audio the files do not hold
// (frames of another format, the same audio again).
uint64_t RoundLimit(AudioDecoderGroup* group, double* coveredSeconds) {
    size_t files = 0;
    *coveredSeconds = channelfileends::CoveredSeconds(group, &files);
    const double perFile = (kChannelLeadSamples / static_cast<double>(kRate)) + kStepSeconds;
    return static_cast<uint64_t>((*coveredSeconds + perFile * static_cast<double>(files) + 1.0) / kStepSeconds) + 1;
}

// The number (NumberedFileName) of the first of the output's names that
// holds nothing and whose ".part" no other mix is writing: that ".part" is
// marked as this mix's (*lock) before the writer empties it, and one a
// killed mix left behind is taken over. 1 when the folder cannot take a
// file: the writer then fails with its own error.
int ClaimOutputNumber(const std::string& folder, const std::string& path, plat::fs::WritingLock* lock) {
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return 1;
    for (int number = 1; number <= kMaxExportFileNumber; ++number) {
        const std::string candidate = NumberedFileName(path, number);
        struct stat st {};
        if (::lstat(candidate.c_str(), &st) == 0) continue;
        const std::string part = candidate + KelVorakMp3CompressedAudioFile::kPartSuffix;
        const int fd = plat::fs::OpenRegularFileForWriting(part, O_WRONLY | O_CREAT | O_NOFOLLOW, 0644);
        if (fd < 0) {
            // A disk that takes no file takes none under another name.
            if (errno == ENOSPC || errno == EDQUOT || errno == EROFS) return number;
            continue;  // something that is no file of ours stands under the name
        }
        ::close(fd);
        if (lock->Take(part)) return number;
    }
    return 1;
}

}  // namespace

int MixDownJob::ProgressPercent(double time, double start, double end) {
    if (!(end > start)) return 100;
    const double p = (time - start) / (end - start) * 100.0;
    if (!(p > 0.0)) return 0;
    return static_cast<int>(std::min(p, 100.0));
}

MixDownJob::Result MixDownJob::Run(const MixDownArguments& args, const Progress& progress, int threads,
                                   int lockWaitMs, const std::atomic<bool>* stop, const Notice& notice) {
    const std::string recordingsPath = args.RecordingsPath();
    RecordingsLock recordingsLock;
    std::string lockError;
    // A wait is said before it begins: a seal may hold the day for minutes.
    const auto acquire = [&] {
        if (recordingsLock.AcquireShared(recordingsPath, 0, &lockError)) return true;
        const std::string waiting = RecordingsLock::ReaderWaitNotice("The mix-down", recordingsPath, lockWaitMs);
        AvDebugLogger::getInstance()->log(AvDebugLogger::kWarning, "MixDownJob: %s", waiting.c_str());
        if (notice) notice(waiting);
        return recordingsLock.AcquireShared(recordingsPath, lockWaitMs, &lockError);
    };
    if (plat::fs::IsDirectory(recordingsPath) && !acquire()) {
        AvDebugLogger::getInstance()->log(AvDebugLogger::kWarning, "MixDownJob: %s", lockError.c_str());
        return Failure(kSessionNotOpened, kBusyTitle, RecordingsLock::ReaderRefusal("The mix-down", recordingsPath,
                                                                                      lockWaitMs));
    }
    KelVorakSession session(recordingsPath, args.locationName, args.year, args.month, args.day);
    if (!session.enumerateMediaFiles())
        return Failure(kSessionNotOpened, kOpenTitle,
                       plat::Format("Error!  Could not enumerate files for session.\nYear=%d, Month=%d, Day=%d, "
                                    "recPath=\"%s\", locationName=\"%s\"",
                                    args.year, args.month, args.day, recordingsPath.c_str(),
                                    args.locationName.c_str()));
    AudioDecoderGroup* group = nullptr;
    if (!session.createAudioDecoderGroupForSession(&group, KelVorakSession::kMixDownChunkSeconds) || !group)
        return Failure(kSessionNotOpened, kOpenTitle, "Error!  Could not create audio decoder for session");
    const std::unique_ptr<AudioDecoderGroup> ownedGroup(group);
    std::vector<std::string> leftOut;
    const auto leave = [&leftOut](const std::string& what) {
        AvDebugLogger::getInstance()->log(AvDebugLogger::kWarning, "MixDownJob: left out: %s", what.c_str());
        leftOut.push_back(what);
    };
    for (const KelVorakSession::NotRead& file : session.notReadFiles()) leave(file.path + ": " + file.why);
    // Each channel's recordings once: a second copy of a channel file (under
    // another name) would be read after the first and mixed in again.
    for (int c = 0; c < group->getDecoderCount(); ++c)
        for (const std::string& path : group->getDecoder(c)->dropRepeatedRecordings())
            leave(plat::Format("%s: it holds time channel %d has in an earlier file", path.c_str(), c));
    for (const channelfileends::OtherFormat& other : channelfileends::LeaveOutOtherFormats(group))
        leave(plat::Format("%s: its frames are %s, the day's are %u Hz mono; it is not mixed", other.path.c_str(),
                           other.format.c_str(), channelfileends::kDaySampleRate));
    for (const channelfileends::Cut& cut : channelfileends::LimitToNeighbours(group))
        leave(plat::Format("%s: its frames hold %.1f s, its name and its neighbours allow %.1f s; the rest is not "
                           "mixed",
                           cut.path.c_str(), cut.heldSeconds, cut.allowedSeconds));
    // A failure from here on also names what was left out (it may be why).
    const auto failure = [&leftOut](int code, const char* title, std::string message) {
        Result r = Failure(code, title, std::move(message));
        r.leftOut = leftOut;
        return r;
    };
    std::list<TimeBlock> blocks;
    if (group->getAvailableTimeBlocks(0, &blocks, true) <= 0 || blocks.empty())
        return failure(kSessionNotOpened, kOpenTitle, "Error!  Session did not contain any available time blocks.");
    const double start = blocks.front().start;
    const double end = blocks.back().end;
    double coveredSeconds = 0.0;
    const uint64_t roundLimit = RoundLimit(group, &coveredSeconds);

    // Written as <name>.part, named when complete; never over a file that is
    // there: a taken name gets a number.
    plat::fs::WritingLock partLock;
    const int number = ClaimOutputNumber(
        args.outputFolder,
        KelVorakMp3CompressedAudioFile::buildFileName(args.outputFolder, session.getLocationName(), start, 0, 0, 102),
        &partLock);
    KelVorakMp3CompressedAudioFile output(args.outputFolder, session.getLocationName(), start, 0, 102, number);
    Result result;
    result.outputPath = output.getPath();
    const auto writeFailure = [&]() {
        output.discardWrittenFile();
        return failure(kWriteFailed, "Write Error",
                       plat::Format("Error!  Could not write audio data to file \"%s\"", result.outputPath.c_str()));
    };
    if (!output.isOpenForWriting()) return writeFailure();

    // The encoded frames go straight into the file, each batch as one chunk
    // timed by its first frame.
    uint64_t framesWritten = 0;
    const unsigned channels = static_cast<unsigned>(std::max(1, group->getDecoderCount()));
    const MixDownThreads sizes =
        ChooseMixDownThreads(channels, static_cast<unsigned>(std::max(0, threads)), UsableCores(), IdleCores());
    ParallelMp3Encoder::Settings settings;
    settings.threads = static_cast<int>(sizes.encoders);
    ParallelMp3Encoder encoder(settings, [&](const uint8_t* data, size_t bytes) {
        const size_t frameBytes = static_cast<size_t>(72 * settings.bitrateKbps * 1000 / settings.sampleRate);
        const auto frames = static_cast<uint32_t>(bytes / frameBytes);
        const double time = start + static_cast<double>(framesWritten) * kStepSeconds;
        EncodedAudioChunk chunk(static_cast<uint32_t>(bytes), kRate, frames * ParallelMp3Encoder::kSamplesPerFrame,
                                "MPEG Audio", time, false, 0, 0);
        if (!chunk.allocateBuffer(false) || !chunk.appendData(data, static_cast<uint32_t>(bytes))) return false;
        chunk.addBytesUsed(static_cast<int>(bytes));
        framesWritten += frames;
        return output.writeEncodedChunk(&chunk);
    });

    // The decoder hands out the day's audio in time order and nothing for
    // the time between recordings: they follow one another in the file. The
    // mix needs no video. This thread decodes and mixes, other threads
    // decode the other channels (two to a thread with cores to spare, one
    // each on busy cores: MixDownThreads.h), and the encoder's threads
    // encode.
    ThreadedAudioRounds decoder(group, std::max(kMinRoundsAhead, kChunksAhead / channels), sizes.decoders);
    int lastPercent = -1;
    bool mixedAnything = false;
    bool ok = true;
    uint64_t rounds = 0;
    bool overrun = false;
    size_t leadToSkip = kChannelLeadSamples;
    // Every channel at gain 1.0, none muted; the decoder keeps the chunks of a round in step.
    AudioMixer mixer(false);
    std::list<std::list<DecodedAudioChunk*>*> decoded;
    const auto stopped = [stop] { return stop && stop->load(); };
    while (ok && !overrun && !stopped() && decoder.getNextRounds(kRoundsPerCall, &decoded)) {
        double lastTime = NAN;
        while (!decoded.empty()) {
            std::list<DecodedAudioChunk*>* round = decoded.front();
            decoded.pop_front();
            overrun = overrun || ++rounds > roundLimit;
            // The mixer takes the round and its chunks.
            mixer.addChunksToMix(round, nullptr, nullptr);
            std::unique_ptr<MixedDecodedAudioChunk> mix(mixer.mixedResultIs());
            if (!mix || overrun) continue;
            ok = EncodeSamples(*mix, &encoder, &leadToSkip) && ok;
            // The channels' chunks go back to the threads that made them.
            for (int c = 0; c < mix->getComponentCount(); ++c) decoder.giveBack(c, mix->releaseComponent(c));
            mixedAnything = true;
            lastTime = mix->getEpochTime();
        }
        const int percent = std::isfinite(lastTime) ? ProgressPercent(lastTime, start, end) : lastPercent;
        if (progress && percent > lastPercent) progress(lastPercent = percent);
    }
    DeleteDecodedChunkRounds(&decoded);
    if (overrun)
        leave(plat::Format("%s: the decoders gave more audio than the day's files hold (%.1f s); the mix ends there",
                           recordingsPath.c_str(), coveredSeconds));
    ok = encoder.finish() && ok;
    if (stopped()) {
        output.discardWrittenFile();
        return failure(kStopped, "Stopped", "The mix-down was ended before it was complete; nothing was written.");
    }
    if (!mixedAnything) {
        output.discardWrittenFile();
        return failure(kSessionNotOpened, kOpenTitle, "Error!  Session did not contain any available time blocks.");
    }
    if (!ok || !output.commitWrittenFile(&result.outputPath)) return writeFailure();
    if (progress) progress(100);
    result.exitCode = leftOut.empty() ? kFinished : kFinishedWithOmissions;
    result.leftOut = std::move(leftOut);
    return result;
}
