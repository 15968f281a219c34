// Copying a time range of one recorded hour (eight channels and the video)
// into a new root, cut inside every file at both ends, beside `cp` of the
// same files followed by `sync`. The day is written once by the recorder's
// engine and video writer and kept in the temporary folder for later runs.
// Prints per round and as "copy ratio=<median> min= max=" cp's time as a
// ratio of the copy's, the two back to back in each round (the aim is at
// least 0.8).
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchFigures.h"
#include "bench/SealingBenchDay.h"
#include "CommonLibrary/audioVideo/hxv/VideoDecoder.h"
#include "CommonLibrary/audioVideo/session/AudioDecoderGroup.h"
#include "CommonLibrary/audioVideo/session/KelVorakSession.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "sealing/KelVorakSealingSession.h"

namespace {

using namespace sealingbench;

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_CopyAnHourOfEightChannelsAndVideoBesideCp(benchmark::State& state) {
    const std::vector<std::string> files = DayFiles();
    if (files.size() != kChannels + 1) {
        state.SkipWithError("the day could not be written");
        return;
    }
    double ours = 0, cp = 0;
    std::vector<double> ratios;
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
        const bool copied = sealing.copyTimeRange(kStart + 60.0, kStart + DaySeconds() - 60.0, target, false);
        const double copySeconds = Seconds(start);
        ours += copySeconds;

        plat::fs::CreateDirectories(cpTarget);
        std::vector<std::string> cpArgs{"cp"};
        cpArgs.insert(cpArgs.end(), files.begin(), files.end());
        cpArgs.push_back(cpTarget);
        start = std::chrono::steady_clock::now();
        const bool cpDone = Run(cpArgs) && Run({"sync", "-f", cpTarget});
        const double cpSeconds = Seconds(start);
        cp += cpSeconds;
        ratios.push_back(cpSeconds / copySeconds);
        benchfig::Say("copy round %zu: copy %.3f s, cp and sync %.3f s, ratio %.3f, load %.1f\n", ratios.size(),
                      copySeconds, cpSeconds, cpSeconds / copySeconds, benchfig::LoadAverage());
        Run({"rm", "-rf", target, cpTarget});
        if (!copied || !cpDone) {
            state.SkipWithError(!copied ? "the copy failed" : "cp failed");
            return;
        }
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["copy_s"] = ours / n;
    state.counters["cp_sync_s"] = cp / n;
    state.counters["ratio"] = benchfig::Median(ratios);
    benchfig::PrintRatio("copy", ratios);
}
BENCHMARK(BM_CopyAnHourOfEightChannelsAndVideoBesideCp)
    ->Iterations(benchfig::Sized(3, 1))
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
