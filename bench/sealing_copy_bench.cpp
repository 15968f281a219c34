// Copying a time range of one recorded hour (eight channels and the video)
// into a new root, cut inside every file at both ends, beside `cp` of the
// same files followed by `sync`. The day is written once by the recorder's
// engine and video writer and kept in the temporary folder for later runs.
// Counters: each side's wall seconds and cp's time as a ratio of the copy's
// (the aim is at least 0.8).
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "CommonLibrary/audioVideo/hxv/VideoDecoder.h"
#include "CommonLibrary/audioVideo/session/AudioDecoderGroup.h"
#include "CommonLibrary/audioVideo/session/KelVorakSession.h"
#include "CommonLibrary/audioVideo/tests/EngineChannelFile.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "recorder/engine/video/HxvVideoFileWriter.h"
#include "sealing/KelVorakSealingSession.h"

namespace {

constexpr double kStart = 1713780000.0;  // 2024-04-22
constexpr int kChannels = 8;
constexpr double kSeconds = 3600.0;
constexpr double kFps = 2.0;

std::string BenchFolder() { return "/tmp/tamberlo-sealing-copy-bench"; }
std::string Recordings() { return BenchFolder() + "/job/Recordings"; }

bool WriteVideo() {
    HxvFileHeaderInfo info;
    info.startTime = kStart;
    info.counterFrequency = 1000000000;
    info.width = 320;
    info.height = 240;
    info.frameRate = static_cast<int32_t>(kFps);
    info.encoding = "JPEG";
    HxvVideoFileWriter writer;
    if (!writer.Open(Recordings(), &info, "Bench", kStart)) return false;
    std::vector<uint8_t> picture(12000, 0x55);  // a picture's bytes between its markers
    picture[0] = 0xFF, picture[1] = 0xD8, picture[picture.size() - 2] = 0xFF, picture[picture.size() - 1] = 0xD9;
    for (int i = 0; i < static_cast<int>(kSeconds * kFps); ++i) {
        const uint64_t stamp = 5000000000ull + static_cast<uint64_t>(i * 1e9 / kFps);
        picture[2] = static_cast<uint8_t>(i);
        if (!writer.WriteFrame(static_cast<uint32_t>(stamp), static_cast<uint32_t>(stamp >> 32), kStart + i / kFps, 0,
                               0, picture.data(), static_cast<uint32_t>(picture.size())))
            return false;
    }
    writer.Close();
    return true;
}

// The day's files, made on first use.
std::vector<std::string> DayFiles() {
    KelVorakSession session(Recordings(), "Bench", 2024, 4, 22);
    session.enumerateMediaFiles();
    std::vector<std::string> files = session.getVideoFiles();
    for (unsigned c = 0; c < session.getChannelCount(); ++c)
        for (const auto& f : session.getAudioFiles(c)) files.push_back(f);
    if (files.size() == kChannels + 1) return files;
    plat::fs::CreateDirectories(Recordings());
    mediatest::EngineRecording recording(Recordings(), "Bench", kChannels, false);
    if (!recording.Start(kStart) || !recording.Append(kSeconds) || !recording.Stop() || !WriteVideo()) return {};
    return DayFiles();
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

bool Run(const std::vector<std::string>& argv) {
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_CopyAnHourOfEightChannelsAndVideoBesideCp(benchmark::State& state) {
    const std::vector<std::string> files = DayFiles();
    if (files.size() != kChannels + 1) {
        state.SkipWithError("the day could not be written");
        return;
    }
    double ours = 0, cp = 0;
    int run = 0;
    for (auto _ : state) {
        const std::string target = BenchFolder() + "/copy" + std::to_string(run);
        const std::string cpTarget = BenchFolder() + "/cp" + std::to_string(run++);
        Run({"rm", "-rf", target, cpTarget});
        KelVorakSession day(Recordings(), "Bench", 2024, 4, 22);
        day.enumerateMediaFiles();
        AudioDecoderGroup* group = nullptr;
        VideoDecoder* video = nullptr;
        day.createAudioDecoderGroupForSession(&group, 0.144f);
        day.createVideDecoderForSession(&video);
        std::unique_ptr<AudioDecoderGroup> ownedGroup(group);
        std::unique_ptr<VideoDecoder> ownedVideo(video);
        KelVorakSealingSession sealing(group, video, &day);
        auto start = std::chrono::steady_clock::now();
        const bool copied = sealing.copyTimeRange(kStart + 60.0, kStart + kSeconds - 60.0, target, false);
        ours += Seconds(start);

        plat::fs::CreateDirectories(cpTarget);
        std::vector<std::string> cpArgs{"cp"};
        cpArgs.insert(cpArgs.end(), files.begin(), files.end());
        cpArgs.push_back(cpTarget);
        start = std::chrono::steady_clock::now();
        const bool cpDone = Run(cpArgs) && Run({"sync", "-f", cpTarget});
        cp += Seconds(start);
        Run({"rm", "-rf", target, cpTarget});
        if (!copied || !cpDone) {
            state.SkipWithError(!copied ? "the copy failed" : "cp failed");
            return;
        }
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["copy_s"] = ours / n;
    state.counters["cp_sync_s"] = cp / n;
    state.counters["ratio"] = cp / ours;
}
BENCHMARK(BM_CopyAnHourOfEightChannelsAndVideoBesideCp)->Iterations(2)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
