// The player's feeder beside ffmpeg on the same files in the same run:
//  - feeding 16 channels and video for an hour of audio on a null output
//    that never waits, beside ffmpeg decoding and mixing the 16 channel files
//    (amix to the null muxer): CPU seconds of each and the ratio (aim: at
//    most 1);
//  - opening a day of 16 channels until the first piece reaches the output,
//    beside ffmpeg opening the same files and decoding their first 0.3 s
//    into amix: wall seconds and the ratio (aim: at most 1);
//  - 50 seeks to random times of an 8-hour day of 4 channels until the first
//    piece at the new time reaches the output, beside ffmpeg -ss on the
//    channel files that hold that time: wall seconds per seek and the ratio
//    (aim: at most 1).
// The hour's channel file is the engine's (bench/MediaBenchFiles); the
// 16-channel day holds it 16 times with an hour of 320x240 video at 10 fps;
// the 8-hour day is the mix-down benchmark's (run mixdown_bench once).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "CommonLibrary/audioVideo/KelVorakMp3CompressedAudioFile.h"
#include "CommonLibrary/audioVideo/Win32AudioVideoPlayer.h"
#include "CommonLibrary/audioVideo/session/KelVorakSession.h"
#include "bench/MediaBenchFiles.h"
#include "platform/audio/null_pcm_output.h"
#include "platform/fmt/c_format.h"
#include "platform/fs/fs.h"
#include "player/PlaybackCallbacks.h"
#include "player/PlaybackFeeder.h"
#include "recorder/engine/video/HxvVideoFileWriter.h"
#include "recorder/engine/video/tests/VideoTestImages.h"

namespace {

namespace fs = std::filesystem;
constexpr int kChannels16 = 16;
constexpr double kHour = 3600.0;
const fs::path kFolder = "/tmp/tamberlo-player-bench";

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Measured {
    double wall = -1.0;
    double cpu = 0.0;
};

// ffmpeg to its end: wall and CPU seconds; wall < 0 when it failed.
Measured RunFfmpeg(const std::vector<std::string>& args) {
    Measured m;
    const double start = Now();
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<std::string> all = {"ffmpeg", "-nostdin", "-v", "error"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp("ffmpeg", argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return m;
    m.wall = Now() - start;
    m.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return m;
}

// A null output that plays a thousand times faster than real time and
// notes when a piece first reaches it after Arm.
class WatchedOutput : public plat::audio::PcmOutput {
public:
    WatchedOutput()
        : inner_([] {
              return 1000 * std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count();
          }) {}
    bool Open(uint32_t rate, DoneHandler done, std::string* error) override { return inner_.Open(rate, done, error); }
    bool Write(const int16_t* samples, size_t count, uint64_t tag) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (armed_) {
                armed_ = false;
                firstWrite_ = Now();
                written_.notify_all();
            }
        }
        return inner_.Write(samples, count, tag);
    }
    void Reset() override { inner_.Reset(); }
    void Close() override { inner_.Close(); }
    bool IsOpen() const override { return inner_.IsOpen(); }
    size_t Outstanding() const override { return inner_.Outstanding(); }

    void Arm() {
        std::lock_guard<std::mutex> lock(mutex_);
        armed_ = true;
    }
    // The time of the first write after Arm; < 0 after 60 s without one.
    double WaitFirstWrite() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!written_.wait_for(lock, std::chrono::seconds(60), [&] { return !armed_; })) return -1.0;
        return firstWrite_;
    }

private:
    plat::audio::NullPcmOutput inner_;
    std::mutex mutex_;
    std::condition_variable written_;
    bool armed_ = false;
    double firstWrite_ = 0.0;
};

// The feeder with its player on a watched output, as the window has them.
struct Rig {
    Win32AudioVideoPlayer player{40, 40, 10};
    WatchedOutput* output = nullptr;
    ChannelStrip strip;
    PlaybackTimeline timeline;
    plat::msg::QueueTarget window;
    std::unique_ptr<PlaybackCallbacks> callbacks;
    std::unique_ptr<PlaybackFeeder> feeder;

    Rig() {
        auto watched = std::make_unique<WatchedOutput>();
        output = watched.get();
        player.setOutput(std::move(watched));
        player.startOutputThread();
        PlaybackCallbacks::Context reports;
        reports.player = &player;
        reports.strip = &strip;
        reports.timeline = &timeline;
        reports.window = window.Id();
        callbacks = std::make_unique<PlaybackCallbacks>(reports);
        callbacks->Install();
        PlaybackFeeder::Context context;
        context.player = &player;
        context.strip = &strip;
        context.timeline = &timeline;
        context.window = window.Id();
        feeder = std::make_unique<PlaybackFeeder>(context);
        feeder->Start();
    }
    ~Rig() { feeder->Stop(); }
    // Opens and waits for the opening; false when nothing was opened.
    bool Open(const std::string& root, const std::string& location) {
        const uint64_t before = feeder->Openings();
        feeder->OpenSession(SessionRequest{root, location, 2024, 4, 22});
        const double deadline = Now() + 120.0;
        while (feeder->Openings() == before && Now() < deadline) plat::SleepMs(1);
        return feeder->Openings() > before && timeline.Ranges()->Ranges().size() > 0;
    }
    bool WaitIdle(double seconds) {
        const double deadline = Now() + seconds;
        while (feeder->GetState() != PlaybackFeeder::State::Idle && Now() < deadline) plat::SleepMs(5);
        return feeder->GetState() == PlaybackFeeder::State::Idle;
    }
};

bool WriteDatabase(const fs::path& root, const std::string& location) {
    fs::create_directories(root / "Databases");
    return plat::fs::ReplaceFileAtomically((root / "Databases" / (location + "~20240422.xml")).string(),
                                           "<database date=\"20240422\" location=\"" + location +
                                               "\"><annotations/></database>\n");
}

// The 16-channel hour with its video; the channel files in channel order.
std::vector<std::string> SixteenChannelHour(fs::path* root) {
    *root = kFolder / "hour16";
    const fs::path done = *root / "done";
    std::vector<std::string> files;
    const std::string hour = mediabench::ChannelFile(1.0);
    if (hour.empty()) return {};
    for (int c = 0; c < kChannels16; ++c) {
        const std::string folder = (*root / "Recordings" / plat::Format("%03d", c) / "20240422").string();
        files.push_back(
            KelVorakMp3CompressedAudioFile::buildFileName(folder, "Bench", mediabench::kStart, 0, static_cast<unsigned>(c), c));
    }
    if (fs::exists(done)) return files;
    fs::remove_all(*root);
    for (const std::string& f : files) {
        fs::create_directories(fs::path(f).parent_path());
        fs::copy_file(hour, f);
    }
    std::vector<std::vector<uint8_t>> pattern;
    for (int i = 0; i < 10; ++i) pattern.push_back(MakeJpeg(320, 240, i * 20, 70));
    HxvFileHeaderInfo info;
    info.startTime = mediabench::kStart;
    info.counterFrequency = 1000000000;
    info.width = 320;
    info.height = 240;
    info.frameRate = 10;
    info.encoding = "JPEG";
    HxvVideoFileWriter writer;
    if (!writer.Open((*root / "Recordings").string(), &info, "Bench", mediabench::kStart)) return {};
    for (int i = 0; i < static_cast<int>(kHour * 10); ++i) {
        const auto& jpeg = pattern[static_cast<size_t>(i % 10)];
        const uint64_t stamp = 5000000000ull + static_cast<uint64_t>(i) * 100000000ull;
        if (!writer.WriteFrame(static_cast<uint32_t>(stamp), static_cast<uint32_t>(stamp >> 32),
                               mediabench::kStart + i * 0.1, 0, 0, jpeg.data(), static_cast<uint32_t>(jpeg.size())))
            return {};
    }
    writer.Close();
    if (!WriteDatabase(*root, "Bench")) return {};
    plat::fs::ReplaceFileAtomically(done.string(), "1");
    return files;
}

std::vector<std::string> AmixArguments(const std::vector<std::string>& files) {
    std::vector<std::string> args;
    for (const auto& f : files) {
        args.push_back("-i");
        args.push_back(f);
    }
    args.push_back("-filter_complex");
    args.push_back(plat::Format("amix=inputs=%zu", files.size()));
    return args;
}

void BM_Feed16ChannelsAndVideoForAnHour(benchmark::State& state) {
    fs::path root;
    const std::vector<std::string> files = SixteenChannelHour(&root);
    if (files.empty()) {
        state.SkipWithError("the 16-channel hour could not be written");
        return;
    }
    for (auto _ : state) {
        Rig rig;
        if (!rig.Open(kFolder.string() + "/hour16", "Bench")) {
            state.SkipWithError("the day did not open");
            return;
        }
        const double cpu0 = ProcessCpuSeconds(), wall0 = Now();
        rig.feeder->Post(feeder_msg::kPlay);
        while (rig.feeder->GetState() != PlaybackFeeder::State::Playing) plat::SleepMs(1);
        if (!rig.WaitIdle(3 * kHour)) {
            state.SkipWithError("the hour did not play to its end");
            return;
        }
        const double cpu = ProcessCpuSeconds() - cpu0, wall = Now() - wall0;
        const double heard = rig.timeline.PlayTime() - mediabench::kStart;
        std::vector<std::string> args = AmixArguments(files);
        args.insert(args.end(), {"-f", "null", "-"});
        const Measured ffmpeg = RunFfmpeg(args);
        state.counters["player_cpu_s"] = cpu;
        state.counters["player_wall_s"] = wall;
        state.counters["heard_s"] = heard;
        state.counters["ffmpeg_cpu_s"] = ffmpeg.cpu;
        state.counters["cpu_ratio"] = ffmpeg.wall > 0 ? cpu / ffmpeg.cpu : -1.0;
        std::printf("feeding 16 ch + video, 1 h: player CPU %.1f s (wall %.1f s, %.0f s heard), ffmpeg CPU %.1f s, "
                    "ratio %.2f (goal <= 1)\n",
                    cpu, wall, heard, ffmpeg.cpu, ffmpeg.wall > 0 ? cpu / ffmpeg.cpu : -1.0);
    }
}
BENCHMARK(BM_Feed16ChannelsAndVideoForAnHour)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_Open16ChannelDayToFirstPiece(benchmark::State& state) {
    fs::path root;
    const std::vector<std::string> files = SixteenChannelHour(&root);
    if (files.empty()) {
        state.SkipWithError("the 16-channel hour could not be written");
        return;
    }
    constexpr int kRounds = 5;
    for (auto _ : state) {
        double player = 0.0, ffmpeg = 0.0;
        Rig rig;
        for (int i = 0; i < kRounds; ++i) {
            rig.output->Arm();
            const double start = Now();
            rig.feeder->OpenSession(SessionRequest{root.string(), "Bench", 2024, 4, 22});
            rig.feeder->Post(feeder_msg::kPlay);
            const double first = rig.output->WaitFirstWrite();
            if (first < 0) {
                state.SkipWithError("no piece reached the output");
                return;
            }
            player += first - start;
            rig.feeder->Post(feeder_msg::kPause);
            rig.WaitIdle(10.0);
            std::vector<std::string> args = AmixArguments(files);
            args.insert(args.end(), {"-t", "0.3", "-f", "null", "-"});
            const Measured m = RunFfmpeg(args);
            if (m.wall < 0) {
                state.SkipWithError("ffmpeg failed");
                return;
            }
            ffmpeg += m.wall;
        }
        player /= kRounds;
        ffmpeg /= kRounds;
        state.counters["player_s"] = player;
        state.counters["ffmpeg_s"] = ffmpeg;
        state.counters["ratio"] = player / ffmpeg;
        std::printf("opening 16 ch to the first piece: player %.3f s, ffmpeg (0.3 s into amix) %.3f s, ratio %.2f "
                    "(goal <= 1)\n",
                    player, ffmpeg, player / ffmpeg);
    }
}
BENCHMARK(BM_Open16ChannelDayToFirstPiece)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Seek50TimesInAnEightHourDay(benchmark::State& state) {
    // The mix-down benchmark's day: 4 channels x 8 files of an hour.
    const fs::path source = "/tmp/tamberlo-mixdown-bench/eight-hours/Recordings";
    const fs::path root = kFolder / "eight-hours";
    if (!fs::exists(source)) {
        state.SkipWithError("run mixdown_bench once: it writes the 8-hour day this benchmark reads");
        return;
    }
    if (!fs::exists(root / "Recordings")) {
        fs::create_directories(root);
        fs::create_directory_symlink(source, root / "Recordings");
    }
    WriteDatabase(root, "Bench");
    KelVorakSession session((root / "Recordings").string(), "Bench", 2024, 4, 22);
    session.enumerateMediaFiles();
    if (session.getChannelCount() != 4) {
        state.SkipWithError("the 8-hour day is not there");
        return;
    }
    constexpr double kDayStart = 1713772800.25;
    std::mt19937 random(46);
    std::uniform_real_distribution<double> pick(0.0, 8 * kHour - 10.0);
    for (auto _ : state) {
        Rig rig;
        if (!rig.Open(root.string(), "Bench")) {
            state.SkipWithError("the 8-hour day did not open");
            return;
        }
        double player = 0.0, ffmpeg = 0.0;
        constexpr int kSeeks = 50;
        for (int i = 0; i < kSeeks; ++i) {
            const double offset = std::floor(pick(random));
            const double t = kDayStart + offset;
            rig.output->Arm();
            const double start = Now();
            rig.feeder->Post(feeder_msg::kSeekAndPlay, static_cast<uintptr_t>(t));
            const double first = rig.output->WaitFirstWrite();
            if (first < 0) {
                state.SkipWithError("no piece after a seek");
                return;
            }
            player += first - start;
            // ffmpeg on the channel files holding that time, from its offset.
            const int hour = static_cast<int>(offset / kHour);
            std::vector<std::string> args;
            for (unsigned c = 0; c < 4; ++c) {
                const std::vector<std::string> channel = session.getAudioFiles(c);
                std::vector<std::string> sorted = channel;
                std::sort(sorted.begin(), sorted.end());
                if (static_cast<size_t>(hour) >= sorted.size()) break;
                args.insert(args.end(), {"-ss", plat::Format("%.3f", offset - hour * kHour), "-i",
                                         sorted[static_cast<size_t>(hour)]});
            }
            args.insert(args.end(), {"-filter_complex", "amix=inputs=4", "-t", "0.03", "-f", "null", "-"});
            const Measured m = RunFfmpeg(args);
            if (m.wall < 0) {
                state.SkipWithError("ffmpeg failed");
                return;
            }
            ffmpeg += m.wall;
        }
        rig.feeder->Post(feeder_msg::kPause);
        player /= kSeeks;
        ffmpeg /= kSeeks;
        state.counters["player_s_per_seek"] = player;
        state.counters["ffmpeg_s_per_seek"] = ffmpeg;
        state.counters["ratio"] = player / ffmpeg;
        std::printf("seeking in 8 h of 4 ch to the first piece: player %.4f s, ffmpeg -ss %.4f s per seek, ratio %.2f "
                    "(goal <= 1)\n",
                    player, ffmpeg, player / ffmpeg);
    }
}
BENCHMARK(BM_Seek50TimesInAnEightHourDay)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
