// The player's feeder beside ffmpeg on the same files in the same run:
//  - feeding 16 channels and video for an hour of audio on a null output
//    that never waits, beside ffmpeg decoding and mixing the 16 channel files
//    (amix to the null muxer): CPU seconds of each and the ratio (aim: at
//    most 1);
//  - opening a day of 16 channels until the first piece reaches the output,
//    beside ffmpeg's libraries doing the same inside this process: opening
//    the same 16 files (libavformat, with the stream probe the ffmpeg tool
//    makes) and decoding the first sound of each (libavcodec); wall seconds
//    of each, back to back in each round, and the ratio (aim: at most 1);
//    beside it the floor: the libraries opening the files, decoding the
//    0.72 s of each the player is primed with and the video frames of that
//    time (libavcodec's MJPEG decoder on the same pictures), set beside the
//    player (open_floor) and beside the libraries' first sound
//    (floor_over_open);
//  - 50 seeks to random times of an 8-hour day of 4 channels, each from a
//    player at rest (paused after the last seek's first sound, as the
//    opening is timed), until the first piece at the new time reaches the
//    output (a piece of another time is not counted), beside the libraries
//    seeking the already opened channel files that hold that time and
//    decoding the first sound there; wall seconds per seek and the ratio
//    (aim: at most 1); beside it the floor: the libraries seeking and
//    decoding the 0.72 s of each channel the feeder primes the player with
//    after a seek, set beside the player (seek_floor) and beside the
//    libraries' first sound (floor_over_seek).
// Each figure prints as "<what> ratio=<median> min=<min> max=<max>" over its
// rounds (seeks), on standard error (bench/BenchFigures.h). The hour's channel file is the engine's
// (bench/MediaBenchFiles); the 16-channel day holds it 16 times with an hour
// of 320x240 video at 10 fps; the 8-hour day is the mix-down benchmark's
// (run mixdown_bench once). TAMBERLO_BENCH_SIZE=small feeds a minute and
// opens and seeks in a day of a minute.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "CommonLibrary/audioVideo/KelVorakMp3CompressedAudioFile.h"
#include "CommonLibrary/audioVideo/Win32AudioBuffer.h"
#include "CommonLibrary/audioVideo/Win32AudioVideoPlayer.h"
#include "CommonLibrary/audioVideo/session/KelVorakSession.h"
#include "bench/BenchFigures.h"
#include "bench/MediaBenchFiles.h"
#include "platform/audio/null_pcm_output.h"
#include "platform/fmt/c_format.h"
#include "platform/fs/fs.h"
#include "player/PlaybackCallbacks.h"
#include "player/PlaybackFeeder.h"
#include "recorder/engine/video/HxvVideoFileWriter.h"
#include "recorder/engine/video/tests/VideoTestImages.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

namespace fs = std::filesystem;
constexpr int kChannels16 = 16;
constexpr double kHour = 3600.0;
const fs::path kFolder = benchfig::SmallRun() ? "/tmp/tamberlo-player-bench-small" : "/tmp/tamberlo-player-bench";
// The 16-channel day's length: an hour, or a minute in a small run.
const double kDaySeconds = benchfig::Sized(kHour, 60.0);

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

// One channel file opened by ffmpeg's libraries as the ffmpeg tool opens an
// input (the container opened and probed, the decoder opened), inside this
// process like the player.
class LibavInput {
public:
    LibavInput() = default;
    LibavInput(const LibavInput&) = delete;
    LibavInput& operator=(const LibavInput&) = delete;
    ~LibavInput() {
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        avcodec_free_context(&codec_);
        avformat_close_input(&format_);
    }
    bool Open(const std::string& path) {
        if (avformat_open_input(&format_, path.c_str(), nullptr, nullptr) < 0) return false;
        if (avformat_find_stream_info(format_, nullptr) < 0) return false;
        stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (stream_ < 0) return false;
        const AVCodec* decoder = avcodec_find_decoder(format_->streams[stream_]->codecpar->codec_id);
        codec_ = decoder ? avcodec_alloc_context3(decoder) : nullptr;
        packet_ = av_packet_alloc();
        frame_ = av_frame_alloc();
        return codec_ && packet_ && frame_ &&
               avcodec_parameters_to_context(codec_, format_->streams[stream_]->codecpar) >= 0 &&
               avcodec_open2(codec_, decoder, nullptr) >= 0;
    }
    // Reads packets until one decodes to sound; false at the end or on an error.
    bool DecodeFirstSound() { return DecodeSeconds(0.0); }
    // Decodes from where it stands until seconds of sound (at least one
    // frame) came out.
    bool DecodeSeconds(double seconds) {
        const int64_t wanted = std::max<int64_t>(1, static_cast<int64_t>(seconds * codec_->sample_rate));
        int64_t samples = 0;
        while (av_read_frame(format_, packet_) >= 0) {
            if (packet_->stream_index != stream_) {
                av_packet_unref(packet_);
                continue;
            }
            const int sent = avcodec_send_packet(codec_, packet_);
            av_packet_unref(packet_);
            if (sent < 0) return false;
            while (avcodec_receive_frame(codec_, frame_) == 0) samples += frame_->nb_samples;
            if (samples >= wanted) return true;
        }
        return false;
    }
    // To seconds from the file's start, then the first sound there (or
    // decodeSeconds of it).
    bool SeekAndDecode(double seconds, double decodeSeconds = 0.0) {
        const auto at = static_cast<int64_t>(seconds * AV_TIME_BASE);
        if (avformat_seek_file(format_, -1, INT64_MIN, at, at, 0) < 0) return false;
        avcodec_flush_buffers(codec_);
        return DecodeSeconds(decodeSeconds);
    }

private:
    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    int stream_ = -1;
};

// Seconds for the libraries to open every file and decode its first sound;
// < 0 when one failed.
double LibavOpenToFirstSound(const std::vector<std::string>& files) {
    const double start = Now();
    std::vector<std::unique_ptr<LibavInput>> inputs;
    for (const auto& f : files) {
        inputs.push_back(std::make_unique<LibavInput>());
        if (!inputs.back()->Open(f) || !inputs.back()->DecodeFirstSound()) return -1.0;
    }
    return Now() - start;
}

// Seconds for the libraries to open every file and decode its first seconds
// of sound; < 0 when one failed.
double LibavOpenAndDecode(const std::vector<std::string>& files, double seconds) {
    const double start = Now();
    std::vector<std::unique_ptr<LibavInput>> inputs;
    for (const auto& f : files) {
        inputs.push_back(std::make_unique<LibavInput>());
        if (!inputs.back()->Open(f) || !inputs.back()->DecodeSeconds(seconds)) return -1.0;
    }
    return Now() - start;
}

// Seconds for the libraries to decode the day's first JPEG frames (the
// MJPEG decoder opened, each frame sent and its picture received); < 0 when
// one failed. The frames are in memory: what is timed is the decoding.
double LibavDecodeFrames(const std::vector<std::vector<uint8_t>>& jpegs) {
    const double start = Now();
    const AVCodec* decoder = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    AVCodecContext* codec = decoder ? avcodec_alloc_context3(decoder) : nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    bool ok = codec && packet && frame && avcodec_open2(codec, decoder, nullptr) >= 0;
    for (size_t i = 0; ok && i < jpegs.size(); ++i) {
        packet->data = const_cast<uint8_t*>(jpegs[i].data());
        packet->size = static_cast<int>(jpegs[i].size());
        ok = avcodec_send_packet(codec, packet) >= 0 && avcodec_receive_frame(codec, frame) == 0;
        av_frame_unref(frame);
    }
    packet->data = nullptr;
    packet->size = 0;
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    return ok ? Now() - start : -1.0;
}

// A null output that plays a thousand times faster than real time and
// notes when a piece first reaches it after Arm: any piece, or one whose
// sound starts within a given stretch of time (the new position of a seek).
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
        const double now = Now();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (armed_) {
                // The player tags each write with its buffer, which holds the piece.
                const auto* buffer = reinterpret_cast<const Win32AudioBuffer*>(static_cast<uintptr_t>(tag));
                const AudioChunk* audio = buffer && buffer->getPair() ? buffer->getPair()->getAudioChunk() : nullptr;
                const double at = audio ? audio->getEpochTime() : -1.0;
                if (!timed_ || (at >= from_ && at <= to_)) {
                    armed_ = false;
                    firstWrite_ = now;
                    written_.notify_all();
                } else {
                    ++elsewhere_;
                }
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
        timed_ = false;
    }
    // Notes only a piece whose sound starts within [from, to].
    void ArmFor(double from, double to) {
        std::lock_guard<std::mutex> lock(mutex_);
        armed_ = true;
        timed_ = true;
        from_ = from;
        to_ = to;
    }
    // Pieces of other times written while armed since the start.
    int Elsewhere() {
        std::lock_guard<std::mutex> lock(mutex_);
        return elsewhere_;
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
    bool timed_ = false;
    double from_ = 0.0, to_ = 0.0;
    int elsewhere_ = 0;
    double firstWrite_ = 0.0;
};

// The feeder with its player on a watched output, as the window has them.
struct Rig {
    ChannelStrip strip;
    PlaybackTimeline timeline;
    plat::msg::QueueTarget window;
    std::unique_ptr<PlaybackCallbacks> callbacks;
    // The player's pieces: 40 buffers, a history of 40, and 10 prebuffered
    // (it starts once 11 wait). Goes before what its output thread calls back.
    static constexpr int kPrebuffer = 10;
    Win32AudioVideoPlayer player{40, 40, kPrebuffer};
    WatchedOutput* output = nullptr;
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

// The day's video: ten pictures over and over at kFrameRate.
constexpr int kFrameRate = 10;
std::vector<std::vector<uint8_t>> VideoPattern() {
    std::vector<std::vector<uint8_t>> pattern;
    for (int i = 0; i < 10; ++i) pattern.push_back(MakeJpeg(320, 240, i * 20, 70));
    return pattern;
}

// The 16-channel hour with its video; the channel files in channel order.
std::vector<std::string> SixteenChannelHour(fs::path* root) {
    *root = kFolder / "hour16";
    const fs::path done = *root / "done";
    std::vector<std::string> files;
    const std::string hour = mediabench::ChannelFile(kDaySeconds / kHour);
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
    const std::vector<std::vector<uint8_t>> pattern = VideoPattern();
    HxvFileHeaderInfo info;
    info.startTime = mediabench::kStart;
    info.counterFrequency = 1000000000;
    info.width = 320;
    info.height = 240;
    info.frameRate = kFrameRate;
    info.encoding = "JPEG";
    HxvVideoFileWriter writer;
    if (!writer.Open((*root / "Recordings").string(), &info, "Bench", mediabench::kStart)) return {};
    for (int i = 0; i < static_cast<int>(kDaySeconds * kFrameRate); ++i) {
        const auto& jpeg = pattern[static_cast<size_t>(i % 10)];
        const uint64_t stamp = 5000000000ull + static_cast<uint64_t>(i) * (1000000000ull / kFrameRate);
        if (!writer.WriteFrame(static_cast<uint32_t>(stamp), static_cast<uint32_t>(stamp >> 32),
                               mediabench::kStart + static_cast<double>(i) / kFrameRate, 0, 0, jpeg.data(), static_cast<uint32_t>(jpeg.size())))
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
        if (!rig.WaitIdle(3 * kDaySeconds)) {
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
        benchfig::Say("feeding 16 ch + video, %.0f s: player CPU %.1f s (wall %.1f s, %.0f s heard), ffmpeg CPU %.1f s, "
                    "load %.1f\n",
                    kDaySeconds, cpu, wall, heard, ffmpeg.cpu, benchfig::LoadAverage());
        if (ffmpeg.wall > 0) benchfig::PrintRatio("feed_cpu", {cpu / ffmpeg.cpu});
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
    const int rounds = benchfig::Sized(9, 1);
    for (auto _ : state) {
        // The sound the player decodes and mixes before its first write: the
        // time steps the feeder primes it with, of every channel.
        const double firstSeconds = PlaybackFeeder::kPrimeSteps * static_cast<double>(kPlayerChunkSeconds);
        // ... and the video frames up to the end of that sound, with the
        // first one after it.
        const std::vector<std::vector<uint8_t>> pattern = VideoPattern();
        std::vector<std::vector<uint8_t>> firstFrames;
        for (int i = 0; i <= static_cast<int>(std::floor(firstSeconds * kFrameRate)) + 1; ++i)
            firstFrames.push_back(pattern[static_cast<size_t>(i) % pattern.size()]);
        std::vector<double> players, peers, ratios, decoders, floorRatios, floors, playerOverFloor, floorOverPeer;
        Rig rig;
        for (int i = 0; i < rounds; ++i) {
            rig.output->Arm();
            const double start = Now();
            rig.feeder->OpenSession(SessionRequest{root.string(), "Bench", 2024, 4, 22});
            rig.feeder->Post(feeder_msg::kPlay);
            const double first = rig.output->WaitFirstWrite();
            if (first < 0) {
                state.SkipWithError("no piece reached the output");
                return;
            }
            const double player = first - start;
            rig.feeder->Post(feeder_msg::kPause);
            rig.WaitIdle(10.0);
            const double peer = LibavOpenToFirstSound(files);
            if (peer <= 0) {
                state.SkipWithError("ffmpeg's libraries could not open the files");
                return;
            }
            const double decoder = LibavOpenAndDecode(files, firstSeconds);
            if (decoder <= 0) {
                state.SkipWithError("ffmpeg's libraries could not decode the files");
                return;
            }
            const double frames = LibavDecodeFrames(firstFrames);
            if (frames <= 0) {
                state.SkipWithError("ffmpeg's libraries could not decode the video frames");
                return;
            }
            players.push_back(player);
            peers.push_back(peer);
            ratios.push_back(player / peer);
            decoders.push_back(decoder);
            floorRatios.push_back(player / decoder);
            floors.push_back(decoder + frames);
            playerOverFloor.push_back(player / (decoder + frames));
            floorOverPeer.push_back((decoder + frames) / peer);
        }
        state.counters["player_s"] = benchfig::Median(players);
        state.counters["ffmpeg_s"] = benchfig::Median(peers);
        state.counters["ratio"] = benchfig::Median(ratios);
        benchfig::Say("opening 16 ch to the first sound: player %.4f s, ffmpeg's libraries %.4f s (medians of %d, "
                    "load %.1f)\n",
                    benchfig::Median(players), benchfig::Median(peers), rounds, benchfig::LoadAverage());
        benchfig::PrintRatio("open", ratios);
        // What stands before the player's first write: the libraries opening
        // the files and decoding as much of each as the player decodes (and
        // mixes) before it (they do not mix).
        benchfig::Say("ffmpeg's libraries opening and decoding the first %.3f s of each of the 16 files: %.4f s\n",
                    firstSeconds, benchfig::Median(decoders));
        benchfig::PrintRatio("open_prebuffer", floorRatios);
        // With the video frames of that sound, which the player decodes and
        // pairs with it before its first write: the least the libraries
        // take for the work, set beside the player (open_floor) and beside
        // the libraries' own first sound (floor_over_open: what the open
        // figure cannot go below).
        benchfig::Say("... and the %zu video frames up to its end: %.4f s\n", firstFrames.size(),
                    benchfig::Median(floors));
        benchfig::PrintRatio("open_floor", playerOverFloor);
        benchfig::PrintRatio("floor_over_open", floorOverPeer);
    }
}
BENCHMARK(BM_Open16ChannelDayToFirstPiece)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Seek50TimesInAnEightHourDay(benchmark::State& state) {
    // The mix-down benchmark's day: 4 channels x 8 files of an hour; in a
    // small run the 16-channel day of a minute.
    const bool small = benchfig::SmallRun();
    const fs::path source = "/tmp/tamberlo-mixdown-bench/eight-hours/Recordings";
    fs::path root = kFolder / "eight-hours";
    double dayStart = 1713772800.25, fileSeconds = kHour, daySeconds = 8 * kHour;
    if (small) {
        if (SixteenChannelHour(&root).empty()) {
            state.SkipWithError("the 16-channel day could not be written");
            return;
        }
        dayStart = mediabench::kStart;
        fileSeconds = daySeconds = kDaySeconds;
    } else {
        if (!fs::exists(source)) {
            state.SkipWithError("run mixdown_bench once: it writes the 8-hour day this benchmark reads");
            return;
        }
        if (!fs::exists(root / "Recordings")) {
            fs::create_directories(root);
            fs::create_directory_symlink(source, root / "Recordings");
        }
        WriteDatabase(root, "Bench");
    }
    KelVorakSession session((root / "Recordings").string(), "Bench", 2024, 4, 22);
    session.enumerateMediaFiles();
    if (session.getChannelCount() < 4) {
        state.SkipWithError("the day is not there");
        return;
    }
    // The peer's inputs: every channel's files in time order, opened once
    // (the player has the day open before it seeks).
    std::vector<std::vector<std::unique_ptr<LibavInput>>> inputs(session.getChannelCount());
    for (unsigned c = 0; c < session.getChannelCount(); ++c) {
        std::vector<std::string> sorted = session.getAudioFiles(c);
        std::sort(sorted.begin(), sorted.end());
        for (const auto& f : sorted) {
            inputs[c].push_back(std::make_unique<LibavInput>());
            if (!inputs[c].back()->Open(f)) {
                state.SkipWithError("ffmpeg's libraries could not open a channel file");
                return;
            }
        }
    }
    std::mt19937 random(46);
    std::uniform_real_distribution<double> pick(0.0, daySeconds - 10.0);
    const int seeks = benchfig::Sized(50, 5);
    for (auto _ : state) {
        Rig rig;
        if (!rig.Open(root.string(), "Bench")) {
            state.SkipWithError("the day did not open");
            return;
        }
        std::vector<double> players, peers, ratios, floors, floorRatios, floorOverPeer;
        for (int i = 0; i < seeks; ++i) {
            const double offset = std::floor(pick(random));
            const double t = dayStart + offset;
            // Each seek from a player at rest, as the opening is timed: what
            // it still played from the last position is neither waited for
            // nor taken for the first sound of this one, which is the first
            // piece that starts at the new time (within a piece of it).
            rig.output->ArmFor(t - 0.5, t + 0.5);
            const double start = Now();
            rig.feeder->Post(feeder_msg::kSeekAndPlay, static_cast<uintptr_t>(t));
            const double first = rig.output->WaitFirstWrite();
            if (first < 0) {
                state.SkipWithError("no piece of the new position after a seek");
                return;
            }
            const double player = first - start;
            rig.feeder->Post(feeder_msg::kPause);
            if (!rig.WaitIdle(10.0)) {
                state.SkipWithError("the player did not pause after a seek");
                return;
            }
            // The libraries on the channel files holding that time, from its offset.
            const auto file = static_cast<size_t>(offset / fileSeconds);
            const double within = offset - static_cast<double>(file) * fileSeconds;
            const double peerStart = Now();
            bool ok = true;
            for (auto& channel : inputs) ok = ok && file < channel.size() && channel[file]->SeekAndDecode(within);
            const double peer = Now() - peerStart;
            // The floor: the same seeks, each decoding as much as the feeder
            // primes the player with after a seek (five time steps of every
            // channel) before its first write.
            const double floorStart = Now();
            for (auto& channel : inputs)
                ok = ok && channel[file]->SeekAndDecode(
                              within, PlaybackFeeder::kPrimeSteps * static_cast<double>(kPlayerChunkSeconds));
            const double floor = Now() - floorStart;
            if (!ok) {
                state.SkipWithError("ffmpeg's libraries could not seek");
                return;
            }
            players.push_back(player);
            peers.push_back(peer);
            ratios.push_back(player / peer);
            floors.push_back(floor);
            floorRatios.push_back(player / floor);
            floorOverPeer.push_back(floor / peer);
        }
        state.counters["player_s_per_seek"] = benchfig::Median(players);
        state.counters["ffmpeg_s_per_seek"] = benchfig::Median(peers);
        state.counters["ratio"] = benchfig::Median(ratios);
        state.counters["floor_s_per_seek"] = benchfig::Median(floors);
        benchfig::Say("seeking in %.0f h of %u ch to the first sound: player %.4f s, ffmpeg's libraries %.4f s "
                      "(medians of %d seeks, load %.1f; %d pieces of an earlier time passed meanwhile)\n",
                      daySeconds / kHour, session.getChannelCount(), benchfig::Median(players),
                      benchfig::Median(peers), seeks, benchfig::LoadAverage(), rig.output->Elsewhere());
        benchfig::PrintRatio("seek", ratios);
        benchfig::Say("ffmpeg's libraries seeking and decoding the %.3f s each channel is primed with: %.4f s\n",
                      PlaybackFeeder::kPrimeSteps * static_cast<double>(kPlayerChunkSeconds),
                      benchfig::Median(floors));
        benchfig::PrintRatio("seek_floor", floorRatios);
        benchfig::PrintRatio("floor_over_seek", floorOverPeer);
    }
}
BENCHMARK(BM_Seek50TimesInAnEightHourDay)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
