// Sealing a range of one recorded hour (eight channels, the recorder's mix,
// the speech-recognition copies and the video), cut inside every file at
// both ends, beside the openssl pipeline that does the cipher's share of the
// work over every file the seal touches: per file `openssl dgst -sha256` of
// the plain file beside `openssl enc -aes-256-cfb … | tee sealed | openssl
// dgst -sha256`, then `sync` of the sealed file. The seal works on up to
// four files at once, so the pipelines run as parallel: four files at once,
// each as soon as one before it is done. The seal does more (splits, checks
// of every piece and sealed file, the transaction); each round seals a fresh
// copy of the day and runs the pipelines right after it. Prints per round
// and as "seal ratio=<median> min= max=" the pipelines' time over the
// seal's, the seal's throughput as a share of theirs (the aim is at least
// 0.5), and beside it what each sends to storage and how many fsync calls
// each makes (the pipelines one per file; the seal's counted in this
// process). The way back likewise: unsealing that range of a sealed copy
// beside `openssl enc -d -aes-256-cfb … | tee restored | openssl dgst
// -sha256`, then `sync`, four files at once over the same sealed files
// ("unseal ratio=", the aim is at least 0.8).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CommonLibrary/SessionFolders.h"
#include "CommonLibrary/audioVideo/hxv/VideoDecoder.h"
#include "CommonLibrary/audioVideo/session/AudioDecoderGroup.h"
#include "CommonLibrary/audioVideo/session/KelVorakSession.h"
#include "bench/BenchFigures.h"
#include "bench/SealingBenchDay.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "sealing/KelVorakSealingSession.h"

// Every fsync and fdatasync of this process is counted on its way to the
// kernel (the definitions here stand in front of the C library's for the
// whole program), so that a seal's count is printed beside the pipelines'.
std::atomic<uint64_t> g_syncCalls{0};
extern "C" int fsync(int fd) {
    g_syncCalls.fetch_add(1, std::memory_order_relaxed);
    return static_cast<int>(syscall(SYS_fsync, fd));
}
extern "C" int fdatasync(int fd) {
    g_syncCalls.fetch_add(1, std::memory_order_relaxed);
    return static_cast<int>(syscall(SYS_fdatasync, fd));
}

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

// Bytes this process has sent to the storage layer (the kernel's count of
// the file pages it dirtied, every thread's): what its files cost the disk.
uint64_t BytesWrittenToStorage() {
    std::FILE* io = std::fopen("/proc/self/io", "r");
    if (!io) return 0;
    char line[128];
    unsigned long long value = 0;
    while (std::fgets(line, sizeof line, io)) {
        if (std::sscanf(line, "write_bytes: %llu", &value) == 1) break;
    }
    std::fclose(io);
    return value;
}

// The operation's bytes to storage a second beside the pipelines' (which
// write each file's bytes once): a ratio of 1 means it writes as fast as
// they do, however much more it has to write. With its fsync calls beside
// theirs (one `sync` of each file they write).
void PrintWriteRates(const char* what, const std::vector<double>& written, const std::vector<double>& seconds,
                     double pipelineBytes, const std::vector<double>& pipelineSeconds, const std::vector<double>& syncs,
                     size_t pipelineFiles) {
    std::vector<double> ratios;
    for (size_t i = 0; i < written.size(); ++i)
        ratios.push_back((written[i] / seconds[i]) / (pipelineBytes / pipelineSeconds[i]));
    benchfig::Say("%s wrote %.0f MiB to storage a round (median), the pipelines %.0f MiB (%.2f times theirs); %s made %.0f "
                  "fsync calls a round (median), the pipelines %zu (one sync of each file)\n",
                  what, benchfig::Median(written) / kMiB, pipelineBytes / kMiB, benchfig::Median(written) / pipelineBytes,
                  what, benchfig::Median(syncs), pipelineFiles);
    benchfig::PrintRatio((std::string(what) + "_write_rate").c_str(), ratios);
}

uint64_t TotalSize(const std::vector<std::string>& files) {
    uint64_t bytes = 0;
    for (const auto& f : files) {
        uint64_t size = 0;
        plat::fs::FileSize(f, &size);
        bytes += size;
    }
    return bytes;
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

bool OpensslPipeline(const std::string& plain, const std::string& out, bool decrypt = false) {
    // Close-on-exec, so that the pipelines other threads start beside this
    // one never hold its pipes open (a pipe's reader waits for every writer).
    const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const int plainIn = open(plain.c_str(), O_RDONLY | O_CLOEXEC);
    int encToTee[2], teeToDgst[2];
    if (devNull < 0 || plainIn < 0 || pipe2(encToTee, O_CLOEXEC) != 0 || pipe2(teeToDgst, O_CLOEXEC) != 0)
        return false;
    const std::vector<int> all{devNull, plainIn, encToTee[0], encToTee[1], teeToDgst[0], teeToDgst[1]};
    const std::string key = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
    // Sealing hashes the plain file beside the cipher's output; unsealing
    // hashes what the cipher gives back (the restored file) and checks it.
    const pid_t plainHash = decrypt ? 0 : Spawn({"openssl", "dgst", "-sha256", plain}, -1, devNull, all);
    std::vector<std::string> cipher = {"openssl", "enc", "-aes-256-cfb", "-K", key, "-iv",
                                       "000102030405060708090a0b0c0d0e0f"};
    if (decrypt) cipher.insert(cipher.begin() + 2, "-d");
    const pid_t enc = Spawn(cipher, plainIn, encToTee[1], all);
    const pid_t tee = Spawn({"tee", out}, encToTee[0], teeToDgst[1], all);
    const pid_t cipherHash = Spawn({"openssl", "dgst", "-sha256"}, teeToDgst[0], devNull, all);
    for (int fd : all) close(fd);
    return (decrypt || Reaped(plainHash)) & Reaped(enc) & Reaped(tee) & Reaped(cipherHash) &&
           Reaped(Spawn({"sync", out}, -1, -1, {}));
}

// As many files at once as the seal works on.
constexpr int kParallelFiles = 4;

// The pipeline over every file, kParallelFiles at once; true when all ended well.
bool OpensslPipelines(const std::vector<std::string>& files, const std::string& outFolder, bool decrypt) {
    std::atomic<size_t> next{0};
    std::atomic<bool> ok{true};
    std::vector<std::thread> workers;
    for (int w = 0; w < kParallelFiles; ++w)
        workers.emplace_back([&] {
            for (size_t i = next++; i < files.size(); i = next++)
                // The copies carry their channel files' names: each output a name of its own.
                if (!OpensslPipeline(files[i], outFolder + "/" + std::to_string(i) + "-" + plat::path::FileName(files[i]),
                                     decrypt))
                    ok = false;
        });
    for (auto& w : workers) w.join();
    return ok;
}

void BM_SealAnHourOfEightChannelsAndVideoBesideOpenssl(benchmark::State& state) {
    const std::vector<std::string> day = DayFiles();
    const std::vector<std::string> files = TouchedFiles(day);
    if (day.size() != kChannels + 1 || files.size() < 2 * kChannels + 2) {
        state.SkipWithError("the day could not be written");
        return;
    }
    const uint64_t bytes = TotalSize(files);
    std::vector<uint8_t> key(32);
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i);
    const std::string work = BenchFolder() + "/seal";
    const std::string pipelineOut = BenchFolder() + "/openssl";
    double sealSeconds = 0, opensslSeconds = 0;
    std::vector<double> ratios, written, seals, pipelines, syncs;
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
        // SEALING_BENCH_STATUS=1 prints the seal's status lines with the
        // seconds since it started, to see where its time goes.
        static std::chrono::steady_clock::time_point sealStart;
        if (getenv("SEALING_BENCH_STATUS"))
            sealing.setStatusCallback(
                [](void*, const char* text) { std::fprintf(stderr, "%8.3f %s\n", Seconds(sealStart), text); }, nullptr);
        state.ResumeTiming();
        sealStart = std::chrono::steady_clock::now();

        const uint64_t writtenBefore = BytesWrittenToStorage();
        const uint64_t syncsBefore = g_syncCalls.load();
        auto start = std::chrono::steady_clock::now();
        const bool sealed = copied && sealing.sealTimeRange(kStart + 60.0, kStart + DaySeconds() - 60.0, key.data(),
                                                            static_cast<uint32_t>(key.size()), "");
        const double seal = Seconds(start);
        written.push_back(static_cast<double>(BytesWrittenToStorage() - writtenBefore));
        syncs.push_back(static_cast<double>(g_syncCalls.load() - syncsBefore));
        seals.push_back(seal);
        start = std::chrono::steady_clock::now();
        const bool piped = OpensslPipelines(files, pipelineOut, false);
        const double openssl = Seconds(start);
        sealSeconds += seal;
        opensslSeconds += openssl;
        pipelines.push_back(openssl);
        ratios.push_back(openssl / seal);
        benchfig::Say("seal round %zu: seal %.3f s, openssl (%d at once, %zu files) %.3f s, ratio %.3f, load %.1f\n",
                      ratios.size(), seal, kParallelFiles, files.size(), openssl, openssl / seal, benchfig::LoadAverage());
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
    state.counters["ratio"] = benchfig::Median(ratios);
    benchfig::PrintRatio("seal", ratios);
    PrintWriteRates("seal", written, seals, static_cast<double>(bytes), pipelines, syncs, files.size());
}
BENCHMARK(BM_SealAnHourOfEightChannelsAndVideoBesideOpenssl)
    ->Iterations(benchfig::Sized(5, 1))
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// The day opened as the player opens it, with a sealing session over it.
struct OpenedDay {
    explicit OpenedDay(const std::string& recordings) : day(recordings, "Bench", 2024, 4, 22) {
        day.enumerateMediaFiles();
        AudioDecoderGroup* g = nullptr;
        VideoDecoder* v = nullptr;
        day.createAudioDecoderGroupForSession(&g, 0.144f);
        day.createVideDecoderForSession(&v);
        group.reset(g);
        video.reset(v);
        sealing = std::make_unique<KelVorakSealingSession>(g, v, &day);
    }
    KelVorakSession day;
    std::unique_ptr<AudioDecoderGroup> group;
    std::unique_ptr<VideoDecoder> video;
    std::unique_ptr<KelVorakSealingSession> sealing;
};

std::vector<std::string> SealedFilesBelow(const std::string& folder) {
    std::vector<std::string> out;
    std::vector<plat::fs::DirEntry> entries;
    plat::fs::ListDirectory(folder, &entries);
    for (const auto& e : entries) {
        const std::string path = folder + "/" + e.name;
        if (e.isDirectory) {
            const auto below = SealedFilesBelow(path);
            out.insert(out.end(), below.begin(), below.end());
        } else if (plat::path::Extension(e.name) == ".sealedAudio" || plat::path::Extension(e.name) == ".sealedVideo" ||
                   plat::path::Extension(e.name) == ".sealedMix") {
            out.push_back(path);
        }
    }
    return out;
}

void BM_UnsealTheSealedHourBesideOpenssl(benchmark::State& state) {
    if (DayFiles().size() != kChannels + 1) {
        state.SkipWithError("the day could not be written");
        return;
    }
    std::vector<uint8_t> key(32);
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i);
    const double start = kStart + 60.0, end = kStart + DaySeconds() - 60.0;
    // The sealed day every run starts from.
    const std::string sealedDay = BenchFolder() + "/sealed";
    Run({"rm", "-rf", sealedDay});
    if (!Run({"cp", "-a", BenchFolder() + "/job", sealedDay}) ||
        !OpenedDay(sealedDay + "/Recordings").sealing->sealTimeRange(start, end, key.data(), 32, "")) {
        state.SkipWithError("the day could not be sealed");
        return;
    }
    std::vector<std::string> sealed = SealedFilesBelow(sealedDay + "/Recordings");
    for (std::string& copy : SealedFilesBelow(SpeechCopyTreeOf(sealedDay + "/Recordings")))
        sealed.push_back(std::move(copy));
    const uint64_t bytes = TotalSize(sealed);
    const std::string work = BenchFolder() + "/unseal";
    const std::string pipelineOut = BenchFolder() + "/openssl";
    double unsealSeconds = 0, opensslSeconds = 0;
    std::vector<double> ratios, written, unseals, pipelines, syncs;
    for (auto _ : state) {
        state.PauseTiming();
        Run({"rm", "-rf", work, pipelineOut});
        plat::fs::CreateDirectories(pipelineOut);
        const bool copied = Run({"cp", "-a", sealedDay, work}) && Run({"sync", "-f", work});
        for (const auto& f : sealed) Warm(f);
        OpenedDay day(work + "/Recordings");
        state.ResumeTiming();

        const uint64_t writtenBefore = BytesWrittenToStorage();
        const uint64_t syncsBefore = g_syncCalls.load();
        auto started = std::chrono::steady_clock::now();
        const bool unsealed = copied && day.sealing->unsealTimeRange(start, end, key.data(), 32, "");
        const double unseal = Seconds(started);
        written.push_back(static_cast<double>(BytesWrittenToStorage() - writtenBefore));
        syncs.push_back(static_cast<double>(g_syncCalls.load() - syncsBefore));
        unseals.push_back(unseal);
        started = std::chrono::steady_clock::now();
        const bool piped = OpensslPipelines(sealed, pipelineOut, true);
        const double openssl = Seconds(started);
        unsealSeconds += unseal;
        opensslSeconds += openssl;
        pipelines.push_back(openssl);
        ratios.push_back(openssl / unseal);
        benchfig::Say("unseal round %zu: unseal %.3f s, openssl -d (%d at once, %zu files) %.3f s, ratio %.3f, load %.1f\n",
                      ratios.size(), unseal, kParallelFiles, sealed.size(), openssl, openssl / unseal,
                      benchfig::LoadAverage());
        if (!unsealed || !piped) {
            state.SkipWithError(!unsealed ? "the unseal failed" : "the openssl pipeline failed");
            return;
        }
    }
    Run({"rm", "-rf", work, pipelineOut, sealedDay});
    const double n = static_cast<double>(state.iterations());
    const double mib = static_cast<double>(bytes) / kMiB;
    state.counters["sealed_MiB"] = mib;
    state.counters["unseal_MiB_s"] = mib * n / unsealSeconds;
    state.counters["openssl_MiB_s"] = mib * n / opensslSeconds;
    state.counters["ratio"] = benchfig::Median(ratios);
    benchfig::PrintRatio("unseal", ratios);
    PrintWriteRates("unseal", written, unseals, static_cast<double>(bytes), pipelines, syncs, sealed.size());
}
BENCHMARK(BM_UnsealTheSealedHourBesideOpenssl)
    ->Iterations(benchfig::Sized(5, 1))
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
