// Finding frames by time in a five-minute video file, reading frames in
// order, and decoding a JPEG picture. The search is shown beside reading
// the frame headers it needs alone (the current frame's, the one its
// estimate lands on, and the neighbour it steps to): the aim is at most
// three times that. A file whose frames vary in size, as JPEG pictures do,
// shows the search where the estimate does not land on a frame. Each runs in
// three rounds (repetitions); prints "hxv_find_over_headers ratio=<median>
// min= max=" and the same for the varied frames ("hxv_find_varied_over_headers").
// TAMBERLO_BENCH_SIZE=small: one round.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "CommonLibrary/audioVideo/CompressedImage.h"
#include "CommonLibrary/audioVideo/RgbImage.h"
#include "CommonLibrary/audioVideo/hxv/HxvNavigatorAndFormatter.h"
#include "CommonLibrary/audioVideo/hxv/JpegImageCompressor.h"
#include "bench/BenchFigures.h"
#include "bench/BenchRounds.h"

namespace {

constexpr double kStart = 1600000000.0;
constexpr int kFrames = 3000;  // 300 s at 10 frames per second
constexpr uint32_t kFrameBytes = 20000;

// A private folder for the files, removed with them at exit.
struct BenchFolder {
    std::string folder;
    BenchFolder() {
        char pattern[] = "/tmp/hxv_bench_XXXXXX";
        if (::mkdtemp(pattern)) folder = pattern;
    }
    ~BenchFolder() {
        ::unlink((folder + "/equal.hxv").c_str());
        ::unlink((folder + "/varied.hxv").c_str());
        ::rmdir(folder.c_str());
    }
};
BenchFolder& Place() {
    static BenchFolder place;
    return place;
}

// kFrames frames of kFrameBytes (or, varied, 10,000 to 30,000 bytes); the
// file offset of every frame goes to positions.
std::string MakeFile(const std::string& file, bool varied, std::vector<uint64_t>* positions) {
    HxvNavigatorAndFormatter writer;
    writer.setFilePath(file, false);
    writer.createFile(kStart, 1000000000, 640, 480, 10, "JPEG", nullptr, nullptr);
    std::mt19937 random(1);
    uint64_t at = writer.getFileHeader().getFirstFrameOffset();
    for (int i = 0; i < kFrames; ++i) {
        const uint32_t bytes = varied ? 10000 + static_cast<uint32_t>(random() % 20001) : kFrameBytes;
        auto* image = new CompressedImage(640, 480, bytes, "JPEG");
        image->allocateBuffer();
        for (uint32_t b = 0; b < bytes; ++b) image->getData()[b] = static_cast<uint8_t>(random());
        image->setBytesUsed(bytes);
        VideoSegmentFrame frame(image, kStart + i * 0.1, i);
        writer.appendFrame(&frame, i == kFrames - 1, nullptr, nullptr);
        positions->push_back(at);
        at += writer.getFileHeader().getFrameHeaderSize() + bytes;
    }
    return file;
}

struct BenchFile {
    std::string path;
    std::vector<uint64_t> positions;
};
const BenchFile& FiveMinuteFile(bool varied = false) {
    static BenchFile equal, mixed;
    BenchFile& f = varied ? mixed : equal;
    if (f.path.empty()) f.path = MakeFile(Place().folder + (varied ? "/varied.hxv" : "/equal.hxv"), varied, &f.positions);
    return f;
}

void FindFrameByTime(benchmark::State& state, bool varied) {
    HxvNavigatorAndFormatter navigator;
    navigator.setFilePath(FiveMinuteFile(varied).path, true);
    std::mt19937 random(2);
    std::uniform_real_distribution<double> offset(0.0, (kFrames - 1) * 0.1);
    for (auto _ : state) {
        const bool found = navigator.setCurrentFrameByWallClockTime(kStart + offset(random), 1.0f);
        benchmark::DoNotOptimize(found);
    }
}
void BM_FindFrameByTime(benchmark::State& state) { FindFrameByTime(state, false); }
BENCHMARK(BM_FindFrameByTime)->Repetitions(benchfig::Sized(3, 1));
void BM_FindFrameByTimeVariedFrames(benchmark::State& state) { FindFrameByTime(state, true); }
BENCHMARK(BM_FindFrameByTimeVariedFrames)->Repetitions(benchfig::Sized(3, 1));

// The floor: the three frame headers such a search needs, read by
// themselves at their known offsets.
void BM_ReadTheSearchsHeadersAlone(benchmark::State& state) {
    const BenchFile& file = FiveMinuteFile();
    const int fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
    std::mt19937 random(2);
    std::uniform_int_distribution<int> frame(1, kFrames - 2);
    int current = 0;
    uint8_t header[256];
    for (auto _ : state) {
        const int target = frame(random);
        for (int k : {current, target, target + 1})
            benchmark::DoNotOptimize(::pread(fd, header, 64, static_cast<off_t>(file.positions[static_cast<size_t>(k)])));
        current = target;
    }
    ::close(fd);
}
BENCHMARK(BM_ReadTheSearchsHeadersAlone)->Repetitions(benchfig::Sized(3, 1));

void BM_ReadFramesInOrder(benchmark::State& state) {
    HxvNavigatorAndFormatter navigator;
    navigator.setFilePath(FiveMinuteFile().path, true);
    navigator.setCurrentFrameByTimeOffsetFromStart(0.0, 1.0f);
    for (auto _ : state) {
        VideoSegmentFrame* frame = nullptr;
        bool endOfFile = false;
        if (!navigator.getCurrentFrameAndAdvance(&frame, &endOfFile)) {
            state.PauseTiming();
            navigator.setCurrentFrameByTimeOffsetFromStart(0.0, 1.0f);
            state.ResumeTiming();
            continue;
        }
        delete frame;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrameBytes);
}
BENCHMARK(BM_ReadFramesInOrder);

void BM_DecodeJpeg640x480(benchmark::State& state) {
    JpegImageCompressor jpeg(70, 2, JpegImageCompressor::kFlagBgr);
    RgbImage picture(640, 480);
    picture.allocateBuffer();
    for (uint32_t i = 0; i < picture.getBufferSize(); ++i) picture.getData()[i] = static_cast<uint8_t>(i * 7 / 640);
    Image* compressed = nullptr;
    std::string error;
    jpeg.compress(&picture, &compressed, &error);
    std::unique_ptr<Image> owned(compressed);
    for (auto _ : state) {
        Image* decoded = nullptr;
        jpeg.decompress(compressed, &decoded, &error);
        delete decoded;
    }
}
BENCHMARK(BM_DecodeJpeg640x480);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchfig::RoundsReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto& headers = reporter.Rounds("BM_ReadTheSearchsHeadersAlone");
    benchfig::PrintRatio("hxv_find_over_headers", benchfig::RoundRatios(reporter.Rounds("BM_FindFrameByTime"), headers));
    benchfig::PrintRatio("hxv_find_varied_over_headers",
                         benchfig::RoundRatios(reporter.Rounds("BM_FindFrameByTimeVariedFrames"), headers));
    return 0;
}
