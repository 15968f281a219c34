#include "export/mixdown/MixDownJob.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <list>
#include <memory>
#include <vector>

#include <unistd.h>

#include "CommonLibrary/audioVideo/AudioMixer.h"
#include "CommonLibrary/audioVideo/AvDebugLogger.h"
#include "CommonLibrary/audioVideo/DecodedAudioChunk.h"
#include "CommonLibrary/audioVideo/KelVorakMp3CompressedAudioFile.h"
#include "CommonLibrary/audioVideo/session/AudioDecoderGroup.h"
#include "CommonLibrary/audioVideo/session/InterleavedAudioVideoDecoder.h"
#include "CommonLibrary/audioVideo/session/KelVorakSession.h"
#include "export/mixdown/ParallelMp3Encoder.h"
#include "platform/fmt/c_format.h"
#include "platform/fs/fs.h"

namespace {

constexpr int kRate = 16000;
constexpr size_t kStepSamples = 576;
constexpr double kStepSeconds = 0.036;
const char kOpenTitle[] = "Session Open Error";

MixDownJob::Result Failure(int code, const char* title, std::string message) {
    AvDebugLogger::getInstance()->log(AvDebugLogger::kSevere, "%s", message.c_str());
    MixDownJob::Result r;
    r.exitCode = code;
    r.title = title;
    r.message = std::move(message);
    return r;
}

// Appends the mixed chunk's 16-bit mono samples (whatever channel count it carries).
void AppendSamples(DecodedAudioChunk& chunk, std::vector<int16_t>* out) {
    const auto* samples = reinterpret_cast<const int16_t*>(chunk.getBuffer());
    const size_t count = std::min<size_t>(chunk.getSampleCountPerChannel(), chunk.getBufferSize() / 2);
    if (samples) out->insert(out->end(), samples, samples + count);
}

double RoundTime(const std::list<DecodedAudioChunk*>& round) {
    for (DecodedAudioChunk* chunk : round)
        if (chunk) return chunk->getEpochTime();
    return NAN;
}

}  // namespace

int MixDownJob::ProgressPercent(double time, double start, double end) {
    if (!(end > start)) return 100;
    const double p = (time - start) / (end - start) * 100.0;
    return static_cast<int>(std::clamp(p, 0.0, 100.0));
}

MixDownJob::Result MixDownJob::Run(const MixDownArguments& args, const Progress& progress, int threads) {
    const std::string recordingsPath = args.RecordingsPath();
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
    // The mix needs no video: the interleaved decoder runs on the audio alone.
    InterleavedAudioVideoDecoder decoder(group, nullptr, InterleavedAudioVideoDecoder::kDefaultVideoLeadSeconds);
    std::list<TimeBlock> blocks;
    if (group->getAvailableTimeBlocks(0, &blocks, true) <= 0 || blocks.empty())
        return Failure(kSessionNotOpened, kOpenTitle, "Error!  Session did not contain any available time blocks.");
    const double start = blocks.front().start;
    const double end = blocks.back().end;

    Result result;
    result.outputPath =
        KelVorakMp3CompressedAudioFile::buildFileName(args.outputFolder, session.getLocationName(), start, 0, 0, 102);
    const std::string partPath = result.outputPath + ".part";
    const auto writeFailure = [&]() {
        return Failure(kWriteFailed, "Write Error",
                       plat::Format("Error!  Could not write audio data to file \"%s\"", result.outputPath.c_str()));
    };
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(partPath.c_str(), "wb"), &std::fclose);
    if (!file) return writeFailure();

    ParallelMp3Encoder::Settings settings;
    settings.threads = threads;
    ParallelMp3Encoder encoder(settings, [&](const uint8_t* data, size_t bytes) {
        return std::fwrite(data, 1, bytes, file.get()) == bytes;
    });

    // Samples handed to the encoder so far, from start on; a round that comes
    // later than that (a gap in the recordings) is preceded by silence.
    uint64_t samplesOut = 0;
    int lastPercent = -1;
    bool mixedAnything = false;
    bool ok = true;
    // Every channel at gain 1.0, none muted; the decoder keeps the chunks of a round in step.
    AudioMixer mixer(false);
    std::vector<int16_t> mixed;
    std::list<std::list<DecodedAudioChunk*>*> rounds;
    std::list<VideoSegmentFrame*> frames;
    while (ok && decoder.getNextDecodedChunksAndFrames(64, &rounds, &frames, true)) {
        mixed.clear();
        while (!rounds.empty()) {
            std::list<DecodedAudioChunk*>* round = rounds.front();
            rounds.pop_front();
            const double t = RoundTime(*round);
            if (std::isfinite(t)) {
                const double expected = start + static_cast<double>(samplesOut + mixed.size()) / kRate;
                if (t - expected >= kStepSeconds) {
                    const auto silence = static_cast<size_t>((t - expected) / kStepSeconds) * kStepSamples;
                    mixed.insert(mixed.end(), silence, 0);
                }
            }
            // The mixer takes the round and its chunks.
            mixer.addChunksToMix(round, nullptr, nullptr);
            std::unique_ptr<MixedDecodedAudioChunk> mix(mixer.mixedResultIs());
            if (!mix) continue;
            const size_t before = mixed.size();
            AppendSamples(*mix, &mixed);
            mixedAnything = mixedAnything || mixed.size() > before;
        }
        ok = encoder.append(mixed.data(), mixed.size());
        samplesOut += mixed.size();
        const int percent = ProgressPercent(start + static_cast<double>(samplesOut) / kRate, start, end);
        if (progress && percent != lastPercent) progress(lastPercent = percent);
    }
    DeleteDecodedChunkRounds(&rounds);
    ok = encoder.finish() && ok;
    if (ok) ok = std::fflush(file.get()) == 0 && ::fsync(fileno(file.get())) == 0;
    const bool closed = std::fclose(file.release()) == 0;
    if (!mixedAnything) {
        plat::fs::RemoveFile(partPath);
        return Failure(kSessionNotOpened, kOpenTitle, "Error!  Session did not contain any available time blocks.");
    }
    if (!ok || !closed || std::rename(partPath.c_str(), result.outputPath.c_str()) != 0) {
        plat::fs::RemoveFile(partPath);
        return writeFailure();
    }
    if (progress) progress(100);
    result.exitCode = kFinished;
    return result;
}
