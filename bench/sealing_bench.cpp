// Sealing a range of one recorded hour (eight channels and the video), cut
// inside every file at both ends, beside the openssl pipeline that does the
// cipher's share of the work over the same files: per file `openssl dgst
// -sha256` of the plain file beside `openssl enc -aes-256-cfb … | tee sealed
// | openssl dgst -sha256`, then `sync` of the sealed file. The seal does
// more (splits, checks of every piece and sealed file, the transaction);
// each run seals a fresh copy of the day. Counters: MiB/s of the seal and
// of the pipeline over the day's bytes, and the seal's as a ratio of the
// pipeline's (the aim is at least 0.8).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "CommonLibrary/audioVideo/hxv/VideoDecoder.h"
#include "CommonLibrary/audioVideo/session/AudioDecoderGroup.h"
#include "CommonLibrary/audioVideo/session/KelVorakSession.h"
#include "bench/SealingBenchDay.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "sealing/KelVorakSealingSession.h"

namespace {

using namespace sealingbench;

constexpr double kMiB = 1024.0 * 1024.0;

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

pid_t Spawn(const std::vector<std::string>& argv, int in, int out, const std::vector<int>& closeInChild) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (in >= 0) dup2(in, 0);
        if (out >= 0) dup2(out, 1);
        for (int fd : closeInChild) close(fd);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    return pid;
}

// Reads a file through, so that it lies in the page cache.
void Warm(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    std::vector<char> buffer(1 << 20);
    while (read(fd, buffer.data(), buffer.size()) > 0) {
    }
    close(fd);
}

bool Reaped(pid_t pid) {
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool OpensslPipeline(const std::string& plain, const std::string& out) {
    const int devNull = open("/dev/null", O_WRONLY);
    const int plainIn = open(plain.c_str(), O_RDONLY);
    int encToTee[2], teeToDgst[2];
    if (devNull < 0 || plainIn < 0 || pipe(encToTee) != 0 || pipe(teeToDgst) != 0) return false;
    const std::vector<int> all{devNull, plainIn, encToTee[0], encToTee[1], teeToDgst[0], teeToDgst[1]};
    const std::string key = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
    const pid_t plainHash = Spawn({"openssl", "dgst", "-sha256", plain}, -1, devNull, all);
    const pid_t enc = Spawn({"openssl", "enc", "-aes-256-cfb", "-K", key, "-iv", "000102030405060708090a0b0c0d0e0f"},
                            plainIn, encToTee[1], all);
    const pid_t tee = Spawn({"tee", out}, encToTee[0], teeToDgst[1], all);
    const pid_t cipherHash = Spawn({"openssl", "dgst", "-sha256"}, teeToDgst[0], devNull, all);
    for (int fd : all) close(fd);
    return Reaped(plainHash) & Reaped(enc) & Reaped(tee) & Reaped(cipherHash) &&
           Reaped(Spawn({"sync", out}, -1, -1, {}));
}

void BM_SealAnHourOfEightChannelsAndVideoBesideOpenssl(benchmark::State& state) {
    const std::vector<std::string> files = DayFiles();
    if (files.size() != kChannels + 1) {
        state.SkipWithError("the day could not be written");
        return;
    }
    uint64_t bytes = 0;
    for (const auto& f : files) {
        uint64_t size = 0;
        plat::fs::FileSize(f, &size);
        bytes += size;
    }
    std::vector<uint8_t> key(32);
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i);
    const std::string work = BenchFolder() + "/seal";
    const std::string pipelineOut = BenchFolder() + "/openssl";
    double sealSeconds = 0, opensslSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Run({"rm", "-rf", work, pipelineOut});
        plat::fs::CreateDirectories(pipelineOut);
        // A fresh copy of the day, read once so both sides find it in the page cache.
        const bool copied = Run({"cp", "-a", BenchFolder() + "/job", work}) && Run({"sync", "-f", work});
        for (const auto& f : files) Warm(f);
        KelVorakSession day(work + "/Recordings", "Bench", 2024, 4, 22);
        day.enumerateMediaFiles();
        AudioDecoderGroup* group = nullptr;
        VideoDecoder* video = nullptr;
        day.createAudioDecoderGroupForSession(&group, 0.144f);
        day.createVideDecoderForSession(&video);
        std::unique_ptr<AudioDecoderGroup> ownedGroup(group);
        std::unique_ptr<VideoDecoder> ownedVideo(video);
        KelVorakSealingSession sealing(group, video, &day);
        state.ResumeTiming();

        auto start = std::chrono::steady_clock::now();
        const bool sealed = copied && sealing.sealTimeRange(kStart + 60.0, kStart + kSeconds - 60.0, key.data(),
                                                            static_cast<uint32_t>(key.size()), "");
        sealSeconds += Seconds(start);
        start = std::chrono::steady_clock::now();
        bool piped = true;
        for (const auto& f : files) piped = OpensslPipeline(f, pipelineOut + "/" + plat::path::FileName(f)) && piped;
        opensslSeconds += Seconds(start);
        if (!sealed || !piped) {
            state.SkipWithError(!sealed ? "the seal failed" : "the openssl pipeline failed");
            return;
        }
    }
    Run({"rm", "-rf", work, pipelineOut});
    const double n = static_cast<double>(state.iterations());
    const double mib = static_cast<double>(bytes) / kMiB;
    state.counters["day_MiB"] = mib;
    state.counters["seal_MiB_s"] = mib * n / sealSeconds;
    state.counters["openssl_MiB_s"] = mib * n / opensslSeconds;
    state.counters["ratio"] = opensslSeconds / sealSeconds;
}
BENCHMARK(BM_SealAnHourOfEightChannelsAndVideoBesideOpenssl)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
